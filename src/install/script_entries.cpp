/*
** Reads entries from scriptFile one byte at a time, through the format's
** script reader.
*/
#include "install/script_entries.h"

#include "format/script_reader.h"
#include "install/install_state.h"
#include "platform/files.h"
#include "platform/host.h"

/* scriptFile never ends for the readers: an early end is the fatal stop. */
static int nextScriptByte(ScriptSource*)
{
    uint8_t byte = readFileByte(&installState.scriptFile);
    ioCheck();
    return byte;
}

static ScriptSource scriptSource = {nextScriptByte};

uint8_t readScriptByte(void)
{
    uint8_t byte;
    readSourceByte(&scriptSource, &byte);
    return byte;
}

int32_t readScriptU32(void)
{
    uint32_t value;
    readSourceU32(&scriptSource, &value);
    return (int32_t)value;
}

void readScriptString(uint8_t* out) { readSourceString(&scriptSource, out); }

bool readScriptEntry(uint8_t* sourceName, uint8_t* targetName, uint8_t* kind, uint8_t* mode)
{
    readScriptString(sourceName);
    readScriptString(targetName);
    *kind = readScriptByte();
    *mode = readScriptByte();
    return *kind != EndEntryKind;
}

void skipVolumeHeader(void) { skipSourceHeader(&scriptSource); }
