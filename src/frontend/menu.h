/*
** The user's side: title screen, main menu, Set Install Directory dialog
** and the closing Usage Information box.
*/
#ifndef VINSTALL_MENU_H
#define VINSTALL_MENU_H

/* The menu loop; returns after an installation and its closing box, or
** after the exit choice. */
void runMenu(void);

#endif
