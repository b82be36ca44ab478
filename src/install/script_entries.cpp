/*
** Reads entries from scriptFile one byte at a time, through the format's
** script reader.
*/
#include "install/script_entries.h"

#include "format/script_reader.h"
#include "install/install_state.h"
#include "platform/files.h"
#include "platform/host.h"

// Supplies bytes to the format's reader from whatever file scriptFile currently is, so after
// changeVolume swaps that file the same wrappers read the new volume. All of them advance one
// shared position, so fields must be taken in their stored order.
int nextScriptByte(ScriptSource*)
{
    uint8_t byte = readFileByte(&installState.scriptFile);
    ioCheck();
    return byte;
}

uint8_t readScriptByte(void)
{
    uint8_t byte;
    readSourceByte(&installState.scriptReader, &byte);
    return byte;
}

int32_t readScriptU32(void)
{
    uint32_t value;
    readSourceU32(&installState.scriptReader, &value);
    return (int32_t)value;
}

void readScriptString(DosString out) { readSourceString(&installState.scriptReader, out); }

// The end entry is also read in full, both strings and the mode byte included.
bool readScriptEntry(DosString sourceName, DosString targetName, uint8_t* kind, uint8_t* mode)
{
    readScriptString(sourceName);
    readScriptString(targetName);
    *kind = readScriptByte();
    *mode = readScriptByte();
    return *kind != EndEntryKind;
}

void skipVolumeHeader(void) { skipSourceHeader(&installState.scriptReader); }
