/*
** What the two parts of the Linux process layer share: startHost, which
** reads the host options, hands the process part what it found. Not for
** anything outside src/platform/host_*.
*/
#ifndef VINSTALL_HOST_LINUX_INTERNAL_H
#define VINSTALL_HOST_LINUX_INTERNAL_H

/* Finds the program's own file (from /proc, else argv0): drive A's
** directory and the name programPath gives. */
void findProgram(const char* argv0);

/* SIGINT, SIGTERM and SIGHUP end the program at once (exit 255, 128 + the
** signal), dropping the member being written and putting the terminal back. */
void catchExitSignals(void);

/* The DOS arguments: count of them, from first on (kept, not copied). */
void setDosArguments(char** first, int count);

/* Stderr is the terminal that shows the screen: the lines told for the
** end that the screen still shows are not written there again. */
void noteStderrSeesScreen(void);

/* --log: the descriptor its lines go to; -1 for none. */
void setLogFile(int fd);

#endif
