/*
** Start-up: the run state, the test for an appended package, loading the
** script, the menu loop, and the normal end with exit code 0.
*/
#include "frontend/startup.h"

#include "install/install_state.h"
#include "frontend/menu.h"
#include "frontend/script_loader.h"
#include "install/installation.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/host.h"
#include "screen/boxes.h"

bool detectSelfExtracting(void)
{
    DosFile program;
    DosString path;
    programPath(path);
    openFile(&program, path, 1, ReadOnly);
    ioCheck();
    int32_t size = fileSize(&program);
    ioCheck();
    closeFile(&program);
    ioCheck();
    return size > (int32_t)PackageOffset;
}

void runInstaller(void)
{
    InstallState* s = &installState;
    resetInstallState();
    s->diskNumber = 1;
    setBreakCheck(false);
    s->selfExtracting = detectSelfExtracting();
    if (s->selfExtracting) {
        writeTextC("Self Extracting Archive...");
        writeLineEnd();
    }
    loadScript();
    s->bytesDone = 0;
    s->totalBarSize = installScript.totalSize;
    runMenu();
    clearToPlainScreen();
    exitProgram(installationExitCode());
}
