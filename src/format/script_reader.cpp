/*
** The script's little-endian numbers, length-prefixed strings and entries,
** read from a ScriptSource.
*/
#include "format/script_reader.h"

// Turns a source's bytes into the script's values. The other readers all take their bytes through
// readSourceByte, so a source that ends makes them return false at once; bytes already taken from
// it stay consumed.
bool readSourceByte(ScriptSource* source, uint8_t* out)
{
    int byte = source->nextByte(source);
    *out = (uint8_t)byte;
    return byte >= 0;
}

bool readSourceU32(ScriptSource* source, uint32_t* out)
{
    uint32_t value = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        uint8_t byte;
        if (!readSourceByte(source, &byte)) return false;
        // The lowest byte comes first: the bytes 10 27 00 00 (hexadecimal) give 0x10 + 0x2700 =
        // 10000.
        value |= (uint32_t)byte << shift;
    }
    *out = value;
    return true;
}

bool readSourceString(ScriptSource* source, DosString out)
{
    uint8_t length;
    out[0] = 0;
    if (!readSourceByte(source, &length)) return false;
    // The counter is an int so that it can pass 255 and end the loop for the longest string.
    for (int i = 1; i <= length; i++)
        if (!readSourceByte(source, &out[++out[0]])) return false;
    return true;
}

bool readSourceEntry(ScriptSource* source, ScriptEntry* entry)
{
    return readSourceString(source, entry->sourceName) && readSourceString(source, entry->targetName) &&
           readSourceByte(source, &entry->kind) && readSourceByte(source, &entry->mode);
}

bool skipSourceHeader(ScriptSource* source)
{
    uint8_t byte;
    for (int i = 0; i < ScriptHeaderLength; i++)
        if (!readSourceByte(source, &byte)) return false;
    return true;
}
