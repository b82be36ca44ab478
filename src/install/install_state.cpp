/*
** The one instance of the script and of the run state.
*/
#include "install/install_state.h"

#include "install/script_entries.h"

#include <string.h>

InstallScript installScript;
InstallState installState;

void resetInstallState(void)
{
    memset(&installScript, 0, sizeof installScript);
    memset(&installState, 0, sizeof installState);
    installState.diskNumber = 1;
    installState.scriptReader.nextByte = nextScriptByte;
    DosFile* files[] = {&installState.scriptFile, &installState.sourceFile, &installState.targetFile};
    for (DosFile* file : files) file->handle = ClosedFile, file->recordSize = 1;
}
