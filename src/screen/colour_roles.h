/*
** Which attribute each screen is drawn in: six roles, whose attributes the
** caller supplies (the script's colours), plus the fixed message and
** plain-screen attributes (boxes.h).
*/
#ifndef VINSTALL_COLOUR_ROLES_H
#define VINSTALL_COLOUR_ROLES_H

#include "platform/console.h"

enum ColourRole {
    titleColour,
    menuColour,
    installColour,
    progressColour,
    usageColour,
    directoryColour
};

/* Makes the role's attribute out of colours, one per role, the text attribute. */
inline void useColour(const uint8_t* colours, ColourRole role) { setTextAttribute(colours[role]); }

#endif
