/*
** The run state shared by every part of the installer: the loaded script
** (InstallScript, read-only once loaded), one InstallState for the whole
** program.
*/
#ifndef VINSTALL_INSTALL_STATE_H
#define VINSTALL_INSTALL_STATE_H

#include <stdint.h>

#include "format/package_format.h"
#include "format/script_reader.h"
#include "dos/dos_string.h"
#include "platform/files.h"

enum { TextLineCount = ScriptTextLines, ProgramDirMax = 67, CopyBufferSize = 4096 };

typedef struct InstallScript {
    DosString textLines[TextLineCount]; /* 0 title box title, 1-3 its lines, 4 menu title, 5-7 closing box */
    int32_t requiredSpace;              /* free bytes the destination must offer */
    int32_t totalSize;                  /* what a full Total bar stands for */
    uint8_t colours[ScriptColourCount]; /* one attribute per ColourRole; all 15 under /MONO */
    uint8_t defaultDestDrive;           /* the dialog's default and the first destDrive */
    DosString defaultDestDir;           /* begins with a backslash, no trailing one */
} InstallScript;

/* The member being read. Counts are signed 32-bit, as in the formats. */
typedef struct MemberProgress {
    int32_t length;    /* what the File bar measures against */
    int32_t remaining; /* bytes still to be read from the sources */
    bool transfer;     /* a transfer (bars after each chunk), not a skip */
    bool writing;      /* chunks go to targetFile; false after a short write */
    bool shortWrite;   /* a write of this piece fell short */
} MemberProgress;

typedef struct InstallState {
    DosString programDir;    /* programPath's directory with drive and trailing backslash; set by loadScript */
    bool selfExtracting;     /* the program file carries a package; set at start-up */
    int32_t scriptLength;    /* length of the appended script (self-extracting only) */
    uint8_t sourceDrive;     /* drive of member sources, "*" resolved; shown on the menu */
    DosString sourceDir;     /* their directory, no drive, no trailing backslash */
    uint8_t destDrive;       /* chosen destination; the dialog writes it */
    DosString destDir;
    DosString installRoot;   /* destDrive ":" destDir, formed when the run starts */
    DosString targetPath;    /* installRoot "\" targetName of the member at hand */
    int16_t diskNumber;      /* 1 at start, one up per volume change */
    int32_t bytesDone;       /* final sizes of the files transfers wrote */
    int32_t totalBarSize;    /* totalSize, for the Total bar */
    bool streamMode;         /* the member at hand reads from the data stream */
    bool streamOpenPending;  /* the next transfer or skip opens the data stream */
    bool streamClosePending; /* the next transfer or skip closes it first */
    DosFile scriptFile;      /* the script, or the current volume file */
    ScriptSource scriptReader; /* the format's readers take scriptFile's bytes through it */
    DosFile sourceFile;      /* a member's source file, or the data stream */
    DosFile targetFile;      /* the destination during one transfer */
    MemberProgress member;   /* the member being transferred or skipped */
    bool memberNotWhole;     /* a member was reported not installed whole: exit 12 */
    uint8_t copyBuffer[CopyBufferSize]; /* every transfer and skip */
} InstallState;

extern InstallScript installScript;
extern InstallState installState;

/* Initial values of both: disk 1, files closed, everything else empty. */
void resetInstallState(void);

#endif
