/*
** The package format as the installer and vpack both read it: the byte
** layout of scripts, volume files and appended packages, the entry record,
** and the member kinds and overwrite modes.
*/
#ifndef VINSTALL_PACKAGE_FORMAT_H
#define VINSTALL_PACKAGE_FORMAT_H

#include <stdint.h>

#include "dos/dos_string.h"

/* The program file's size as built: an appended package starts here, with
** the script's u32 length, the script and then the data stream. */
enum { PackageOffset = VINSTALL_PACKAGE_OFFSET };

/* A script opens with these 11 bytes and a 12th (0x1A) that is never
** compared; a volume file opens with the same 12 bytes, never compared. */
#define SCRIPT_MAGIC "VORTINSTALL"
enum {
    ScriptMagicLength = 11,
    ScriptHeaderLength = 12,
    ScriptHeaderEnd = 0x1A,
    ScriptTextLines = 8,
    ScriptColourCount = 6,
    /* A string is one length byte and at most 255 characters. */
    ScriptStringMax = 255,
    /* In the data stream each member's bytes follow its u32 length. */
    LengthPrefixSize = 4,
    /* An appended package opens with the script's u32 length. */
    ScriptLengthSize = 4
};

/* The floppy set's script, and volume file n is "INSTALL." followed by n in
** decimal; both lie in the program's own directory. */
#define SCRIPT_FILE_NAME "INSTALL.SCR"
#define VOLUME_FILE_PREFIX "INSTALL."

/* Compressed members pass through this file in the install root. */
#define TEMPORARY_FILE_NAME "TEMP.HUF"

/* The kind byte of a ScriptEntry. */
enum MemberKind {
    PlainFile = 0,
    CompressedFile = 1,
    PlainInStream = 2,
    CompressedInStream = 3,
    SpansVolumes = 0x80,
    EndEntryKind = 0xFF
};

/* The mode byte, consulted only when the target exists; any other byte
** replaces the file like 'O'. */
enum OverwriteMode { OverwriteReplace = 'O', OverwriteKeep = 'D', OverwriteAsk = '?' };

/* One entry of a script or volume file, as it is stored. */
typedef struct ScriptEntry {
    DosString sourceName; /* the member's own file (kinds 0, 1) or the data stream (2, 3) */
    DosString targetName; /* relative to installRoot, may hold subdirectories */
    uint8_t kind;         /* MemberKind, maybe with SpansVolumes */
    uint8_t mode;         /* OverwriteMode */
} ScriptEntry;

/* The kind without SpansVolumes; the end entry's 0xFF is tested first. */
inline uint8_t kindBase(uint8_t kind) { return (uint8_t)(kind & ~SpansVolumes); }
inline bool kindSpans(uint8_t kind) { return kind != EndEntryKind && (kind & SpansVolumes); }
inline bool kindInStream(uint8_t kind) { return kindBase(kind) == PlainInStream || kindBase(kind) == CompressedInStream; }
inline bool kindCompressed(uint8_t kind) { return kindBase(kind) == CompressedFile || kindBase(kind) == CompressedInStream; }
/* Kinds 0 to 3; the installer passes over an entry of any other. */
inline bool kindIsMember(uint8_t kind) { return kindBase(kind) <= CompressedInStream; }

#endif
