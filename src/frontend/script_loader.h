/*
** The installer script: loading its header, texts and defaults; its entries
** are read by install/script_entries.h.
*/
#ifndef VINSTALL_SCRIPT_LOADER_H
#define VINSTALL_SCRIPT_LOADER_H

/* Fills installScript and the program, source and destination fields of
** installState, leaving scriptFile open at the first entry. Ends the
** program with 1 when INSTALL.SCR cannot be opened, 2 on a wrong header. */
void loadScript(void);

#endif
