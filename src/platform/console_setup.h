/*
** How the host layer configures the console from the host options, and
** how it shuts it down. Not for the installer's own code.
*/
#ifndef VINSTALL_CONSOLE_SETUP_H
#define VINSTALL_CONSOLE_SETUP_H

/* Keys of --keys: characters as written, {NAME} for named keys, {{ for a
** brace. Returns false on an unknown name or an unclosed brace. */
bool queueKeys(const char* text);

/* Screen only in memory, no delays or tones; an awaited key that the queue
** does not hold ends the program with 254. */
void setHeadless(bool headless);
void setNoDelay(bool noDelay);

/* Why the run is headless when --headless did not ask for it: a line said
** on stderr before the run ends for want of a key. */
void setHeadlessReason(const char* line);

/* --unattended: key waits without a queued key are answered (answerUnattended). */
void setUnattended(bool on);

/* Shows the screen in the real terminal from now on. */
void useTerminal(void);

/* --screen FILE is written at the end ("-": standard output); --screen-log
** FILE is appended to at every wait for a key or a line. */
void setScreenFile(const char* path);
void setScreenLog(const char* path);

/* Whether one row of the screen shows text (length bytes, code page 437)
** from some column on. */
bool screenShows(const char* text, int length);

/* Called once on the way out: writes the screen file and puts the terminal back. */
void finishConsole(void);

/* The same from a signal handler: what the terminal shows stays, as the
** update in hand may have been cut short. */
void finishConsoleAtSignal(void);

#endif
