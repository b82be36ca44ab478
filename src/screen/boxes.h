/*
** Framed boxes with centred titles, the three window animations that lead
** up to them, the message window and the plain screen.
** Coordinates are absolute 1-based screen columns and rows.
*/
#ifndef VINSTALL_BOXES_H
#define VINSTALL_BOXES_H

#include <stdint.h>

#include "dos/dos_string.h"
/* A rectangle cleared in textAttribute, framed with double lines, the
** title centred in its top edge. Leaves the whole screen as the window and
** the cursor on the top-left corner. */
void drawBox(const DosString title, int left, int top, int right, int bottom);
void drawBoxC(const char* title, int left, int top, int right, int bottom);

/* Empty frames growing from the centre outwards, then from the centre to
** the left and right edges, then up and down; each is shown for 20 ms and
** cleared. */
void explodeBox(int left, int top, int right, int bottom);
void growBoxHorizontal(int left, int top, int right, int bottom);
void growBoxVertical(int left, int top, int right, int bottom);

/* Frame number i (1, 4, 7, ...) of the explode animation of a box; false
** when the animation has no such frame. */
bool explodeFrame(int left, int top, int right, int bottom, int i, int frame[4]);

/* Attribute 78, the box (20,11)-(60,17) with title, and its inside
** (21,12)-(59,16) as the text window with the cursor at its top-left. */
void openMessageWindow(const char* title);

/* The usual message: a message window titled title with two lines, an
** empty line and "Press any key...", each ended by a line end. The caller
** waits for the key. */
void showMessage(const char* title, const char* firstLine, const char* secondLine);

/* Whole screen as window, attribute 15, cleared. */
void clearToPlainScreen(void);

enum { MessageColour = 0x4E, PlainColour = 15 };

#endif
