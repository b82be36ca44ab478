/*
** Reading scripts and volume files byte by byte from a source that the
** caller provides: the installer's open script file, or vpack's buffers.
*/
#ifndef VINSTALL_SCRIPT_READER_H
#define VINSTALL_SCRIPT_READER_H

#include <stdint.h>

#include "format/package_format.h"

/* Where script bytes come from. nextByte returns the next byte, or -1 when
** the bytes have ended; a source may also end the program instead (the
** installer's fatal stop 100). */
typedef struct ScriptSource {
    int (*nextByte)(struct ScriptSource* source);
} ScriptSource;

/* Each reader returns false when the source ended before the value was
** whole; what was read of it is then undefined. */
bool readSourceByte(ScriptSource* source, uint8_t* out);
bool readSourceU32(ScriptSource* source, uint32_t* out);
bool readSourceString(ScriptSource* source, DosString dosString);

/* The two strings, the kind byte and the mode byte of one entry, all four
** read also for the end entry (kind byte exactly 0xFF). */
bool readSourceEntry(ScriptSource* source, ScriptEntry* entry);

/* The 12 bytes that open a volume file, never compared. */
bool skipSourceHeader(ScriptSource* source);

#endif
