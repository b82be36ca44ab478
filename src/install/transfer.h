/*
** Member transfer: copying a member from its source into a destination
** file under the "Install Progress" panel, also across disks.
*/
#ifndef VINSTALL_TRANSFER_H
#define VINSTALL_TRANSFER_H

#include <stdint.h>

#include "dos/dos_string.h"
/* How much of a member reached its destination. */
enum MemberOutcome {
    MemberWhole,      /* every stored byte was written */
    MemberIncomplete, /* the source ended early or a write fell short */
    MemberDamaged     /* no usable length: no destination was created */
};

/* Copies the member from sourcePath (or the open data stream) into
** destinationPath, drawing the progress panel; a short write shows "Out of
** disk space!" and the rest is read through. Returns with the install
** window, targetFile closed and bytesDone grown by the destination's size. */
MemberOutcome transferMember(const DosString sourcePath, const DosString destinationPath);

/* The same for a member with the spansVolumes bit: after this disk's part
** it changes volume and copies on from each continuation's piece. Pieces
** of a separate file are appended; the File bar then measures against the
** sizes of the pieces opened so far. */
MemberOutcome transferSpanningMember(const DosString sourcePath, const DosString destinationPath);

#endif
