/*
** Byte layout of installer scripts, volume files and appended packages,
** shared by the installer's loader and the package tool.
*/
#ifndef VINSTALL_SCRIPT_FORMAT_H
#define VINSTALL_SCRIPT_FORMAT_H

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
    ScriptStringMax = 255
};

/* The floppy set's script, and volume file n is "INSTALL." followed by n in
** decimal; both lie in the program's own directory. */
#define SCRIPT_FILE_NAME "INSTALL.SCR"
#define VOLUME_FILE_PREFIX "INSTALL."

#endif
