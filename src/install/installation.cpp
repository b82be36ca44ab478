/*
** The installation run. Not built yet: the run returns at once.
*/
#include "install/installation.h"

void runInstallation(void) {}

int installationExitCode(void) { return 0; }
