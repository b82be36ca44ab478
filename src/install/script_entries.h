/*
** The readers that take the installer script's entries, and those of the
** volume files that continue it, from scriptFile byte by byte.
*/
#ifndef VINSTALL_SCRIPT_ENTRIES_H
#define VINSTALL_SCRIPT_ENTRIES_H

#include <stdint.h>

#include "dos/dos_string.h"
#include "format/script_reader.h"
/* The next byte of scriptFile for the format's readers (installState's
** scriptReader); an early end is the fatal I/O stop 100. */
int nextScriptByte(ScriptSource* source);

/* Readers of scriptFile; a file that ends early is the fatal I/O stop 100. */
uint8_t readScriptByte(void);
int32_t readScriptU32(void);
void readScriptString(DosString dosString);

/* Reads a whole entry; false for the endEntry (kind byte exactly 0xFF). */
bool readScriptEntry(DosString sourceName, DosString targetName, uint8_t* kind, uint8_t* mode);

/* The 12 bytes that open a volume file, never compared. */
void skipVolumeHeader(void);

#endif
