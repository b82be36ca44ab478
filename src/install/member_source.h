/*
** Reading members out of their sources: the one opening step, the member
** length and the chunked copy loop shared by transfers and skips, the
** skips themselves, and the disk change of a multi-disk set.
*/
#ifndef VINSTALL_MEMBER_SOURCE_H
#define VINSTALL_MEMBER_SOURCE_H

#include <stdint.h>

#include "install/install_state.h"

/* sourceDrive ":" sourceDir "\" name: where a member's source lies. */
void buildSourcePath(DosString path, const DosString name);

/* Closes a data stream that is to be closed, opens sourcePath unless an
** open data stream goes on, and ends the program with 3 when it cannot be
** opened. */
void openMemberSource(const DosString sourcePath);

/* Sets installState.member's length and remaining from the length prefix (stream mode) or
** the size of sourceFile. A prefix cut short by the end of the stream
** reports the member as damaged and returns false; a length of 2^31 or
** more, or any damage to a member that spans disks, leaves the stream's
** position unknown and ends the installation with 13. */
bool readMemberLength(bool spanning);

/* Reads sourceFile in chunks of at most 4096 bytes until a read delivers
** nothing, writing them to targetFile while installState.member.writing holds. */
void copyMemberBytes(void);

/* Reads a member through without installing it, so that the next member
** of the data stream starts at its own length prefix. */
void skipMember(const DosString sourcePath);
void skipSpanningMember(const DosString sourcePath);

/* Closes scriptFile, asks for the next disk until its volume file opens
** (ESC ends the program with 25), makes it scriptFile and reads its
** continuation entry into next. */
void changeVolume(ScriptEntry* next);

#endif
