/*
** The installer script: loading its header and defaults, and the readers
** that take its entries (and those of volume files) byte by byte.
*/
#ifndef VINSTALL_SCRIPT_LOADER_H
#define VINSTALL_SCRIPT_LOADER_H

#include <stdint.h>

/* Fills installScript and the program, source and destination fields of
** installState, leaving scriptFile open at the first entry. Ends the
** program with 1 when INSTALL.SCR cannot be opened, 2 on a wrong header. */
void loadScript(void);

/* Readers of scriptFile; a file that ends early is the fatal I/O stop 100. */
uint8_t readScriptByte(void);
int32_t readScriptU32(void);
void readScriptString(uint8_t* dosString);

/* Reads a whole entry; false for the endEntry (kind byte exactly 0xFF). */
bool readScriptEntry(uint8_t* sourceName, uint8_t* targetName, uint8_t* kind, uint8_t* mode);

/* The 12 bytes that open a volume file, never compared. */
void skipVolumeHeader(void);

#endif
