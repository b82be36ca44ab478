/*
** The process: host options, the program's own path, the DOS command
** line, and every way out of the program.
*/
#ifndef VINSTALL_HOST_H
#define VINSTALL_HOST_H

#include <stdint.h>

#include "dos/dos_string.h"

/* Reads the host options (--drive, --keys, --headless, ...) and makes the
** console and drives ready. A bad option ends the program with 64 and a
** one-line message on stderr before anything is drawn. */
void startHost(int argc, char** argv);

/* "A:\" followed by the program's host file name upper-cased. */
void programPath(DosString dosString);

/* DOS arguments: those after the host options. Numbered from 1. */
int argumentCount(void);
void argumentText(int n, DosString dosString);

/* Ends the program: writes the --screen file, restores the terminal, and
** exits with code. A code other than 0 first writes to stderr what was
** told with tellOnError, one "vinstall: " line each. */
[[noreturn]] void exitProgram(int code);

/* --log FILE: a line for a member that has ended, with its DOS target,
** the host path that names, the bytes written and the outcome; at the end
** of the program a last line "exit CODE". Each line is written at once. */
void logMember(const DosString dosTarget, int64_t bytes, const char* outcome);

/* --overwrite of an unattended run: 'Y' or 'N' (the default). */
uint8_t unattendedOverwriteKey(void);

/* --dest of an unattended run, as typed; null when not given. */
const char* unattendedDestination(void);

/* Writes value (not negative) in decimal at out; returns the end. */
char* appendDecimal(char* out, int64_t value);

/* Copies text (without its NUL) to out; returns the end. */
char* appendText(char* out, const char* text);

/* A line that the screen shows for an end other than 0 (a message, a
** member not installed whole): text, then dosText (code page 437) when
** given. */
void tellOnError(const char* text, const DosString dosText);

#ifdef VINSTALL_FUZZ
/* Fuzzing runs the installer's code in one process: an exit jumps back to
** the harness instead (longjmp with the code, or 256 for code 0). */
#include <setjmp.h>
void setExitTrap(jmp_buf* trap);
#endif

#endif
