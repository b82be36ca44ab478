/*
** The installer's entry: start-up, package detection and the normal end.
*/
#ifndef VINSTALL_STARTUP_H
#define VINSTALL_STARTUP_H

/* True when the program file is longer than the package offset. */
bool detectSelfExtracting(void);

/* Runs the whole installer after the host is ready; never returns. */
[[noreturn]] void runInstaller(void);

#endif
