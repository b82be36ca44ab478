/*
** Which attribute each screen is drawn in: six roles from the script, plus
** the fixed message and plain-screen attributes (boxes.h).
*/
#ifndef VINSTALL_COLOUR_ROLES_H
#define VINSTALL_COLOUR_ROLES_H

#include "frontend/install_state.h"
#include "platform/console.h"

enum ColourRole {
    titleColour,
    menuColour,
    installColour,
    progressColour,
    usageColour,
    directoryColour
};

/* Makes the role's attribute the text attribute. */
inline void useColour(ColourRole role) { textAttribute = installScript.colours[role]; }

#endif
