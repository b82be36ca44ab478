/*
** The installation run: choice "2" of the menu installs every member of
** the script, with progress, skips, disk changes and overwrite prompts.
*/
#ifndef VINSTALL_INSTALLATION_H
#define VINSTALL_INSTALLATION_H

/* Installs the package; returns after the final key. A fatal condition
** inside it ends the program. */
void runInstallation(void);

/* Exit code of the program's normal end: 0, unless the run left a member
** incomplete. */
int installationExitCode(void);

#endif
