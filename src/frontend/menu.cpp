/*
** The menu loop. The screens around it are still to come; until then the
** loop returns at once and start-up ends normally.
*/
#include "frontend/menu.h"

void runMenu(void) {}
