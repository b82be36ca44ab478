/*
** Code page 437 and UTF-8: the Unicode glyph of every byte (control bytes
** as their display glyphs, as the text screen shows them), and the way
** back. The one codec of the installer and of vpack.
*/
#ifndef VINSTALL_CP437_H
#define VINSTALL_CP437_H

#include <stdint.h>

extern const uint16_t cp437Unicode[256];

/* Writes the UTF-8 form of byte c's glyph into out (at most 3 bytes) and
** returns its length. Byte 0 is a blank. */
int utf8FromCp437(uint8_t c, char* out);

/* The byte whose glyph is codepoint, or -1 when code page 437 has none.
** Printable ASCII maps to itself. */
int cp437FromUnicode(uint32_t codepoint);

/* Decodes the UTF-8 sequence at the start of bytes (length of them) into
** *codepoint and returns its length. Returns -n when its first n bytes are
** no character (a stray continuation byte, a byte that leads nothing in
** UTF-8, a sequence broken off or longer than it need be), and 0 when the
** bytes end inside a sequence that may go on. */
int decodeUtf8(const uint8_t* bytes, int length, uint32_t* codepoint);

#endif
