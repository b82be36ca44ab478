/*
** A set's folder on Linux: its entries looked up beneath it by name, in
** any ASCII case, links followed only while they stay inside.
*/
#include "platform/set_folder.h"

#include <string.h>
#include <sys/stat.h>

#include "platform/host.h"

/* The type bits (S_IFMT) of the entry name in folder (as findBeneath
** takes its root), 0 when there is none; with out given, also the entry's
** host path. */
static unsigned entryType(const char* folder, const char* name, char* out)
{
    BeneathPlace place;
    unsigned type = findBeneath(folder, name, true, &place) == 0 && place.exists ? place.mode & S_IFMT : 0;
    if (type && out) strcpy(appendText(appendText(out, folder), "/"), place.name);
    releaseBeneath(&place);
    return type;
}

bool setFolderDisk(const char* path, int n, char* out)
{
    char folder[BeneathPathMax], name[24];
    /* A folder with a script is a disk itself. */
    if (!canonicalDirectory(path, folder) || entryType(folder, "INSTALL.SCR", 0)) return false;
    unsigned type = entryType(folder, "disk1", 0) == S_IFDIR ? S_IFDIR : S_IFREG;
    *appendText(appendDecimal(appendText(name, "disk"), n), type == S_IFREG ? ".img" : "") = 0;
    return entryType(folder, name, out) == type;
}
