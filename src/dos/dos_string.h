/*
** Length-prefixed strings as the installer keeps every text and path:
** byte 0 is the length (0 to 255), bytes 1..255 the characters in code
** page 437. Joining keeps at most 255 characters; the rest is dropped.
*/
#ifndef VINSTALL_DOS_STRING_H
#define VINSTALL_DOS_STRING_H

#include <stdint.h>

enum { DosStringMax = 255 };

typedef uint8_t DosString[DosStringMax + 1];

inline void stringClear(DosString s) { s[0] = 0; }

inline void stringAppendChar(DosString s, uint8_t c)
{
    if (s[0] < DosStringMax) s[++s[0]] = c;
}

inline void stringAppend(DosString s, const DosString tail)
{
    for (int i = 1; i <= tail[0]; i++) stringAppendChar(s, tail[i]);
}

inline void stringAppendC(DosString s, const char* tail)
{
    while (*tail) stringAppendChar(s, (uint8_t)*tail++);
}

inline void stringCopy(DosString out, const DosString in)
{
    for (int i = 0; i <= in[0]; i++) out[i] = in[i];
}

inline void stringFromC(DosString out, const char* text)
{
    out[0] = 0;
    stringAppendC(out, text);
}

/* Characters first..last (1-based, inclusive) of s; empty when out of range. */
inline void stringSlice(DosString out, const DosString s, int first, int last)
{
    out[0] = 0;
    if (first < 1) first = 1;
    if (last > s[0]) last = s[0];
    for (int i = first; i <= last; i++) out[++out[0]] = s[i];
}

inline bool stringEqualsC(const DosString s, const char* text)
{
    int i = 1;
    for (; *text; i++, text++)
        if (i > s[0] || s[i] != (uint8_t)*text) return false;
    return i == s[0] + 1;
}

/* Only "a" to "z" change; every other byte stays as it is. */
inline uint8_t upperCaseChar(uint8_t c)
{
    return (c >= 'a' && c <= 'z') ? (uint8_t)(c - 32) : c;
}

/* A copy of text in which only "a" to "z" are upper-cased. */
inline void upperCaseText(const DosString text, DosString out)
{
    out[0] = text[0];
    for (int i = 1; i <= text[0]; i++) out[i] = upperCaseChar(text[i]);
}

/* Splits a DOS path into directory (keeping its trailing backslash or
** colon), name and extension (with its dot). */
inline void splitPath(const DosString path, DosString dir, DosString name, DosString ext)
{
    int dirEnd = 0;
    for (int i = 1; i <= path[0]; i++)
        if (path[i] == '\\' || path[i] == ':') dirEnd = i;
    int dot = path[0] + 1;
    for (int i = path[0]; i > dirEnd; i--)
        if (path[i] == '.') {
            dot = i;
            break;
        }
    stringSlice(dir, path, 1, dirEnd);
    stringSlice(name, path, dirEnd + 1, dot - 1);
    stringSlice(ext, path, dot, path[0]);
}

#endif
