/*
** The install window and the early ends of an installation.
*/
#include "install/install_screen.h"

#include "frontend/install_state.h"
#include "platform/console.h"
#include "platform/host.h"
#include "screen/boxes.h"
#include "screen/colour_roles.h"

static bool notWhole;

void useInstallWindow(void)
{
    useColour(installColour);
    setTextWindow(InstallLeft, InstallTop, InstallRight, InstallBottom);
}

void startLogLine(const char* label)
{
    moveCursor(1, InstallLastRow);
    writeTextC(label);
}

void writeLogLine(const char* label, const uint8_t* text)
{
    startLogLine(label);
    writeText(text);
    writeLineEnd();
}

void reportMemberNotWhole(const char* label, const uint8_t* name)
{
    writeLogLine(label, name);
    tellOnError(label, name);
    notWhole = true;
}

bool memberWasNotWhole(void) { return notWhole; }

void endOnPlainScreen(const char* text, int code)
{
    tellOnError(text, 0);
    clearToPlainScreen();
    writeTextC(text);
    writeLineEnd();
    exitProgram(code);
}

void failInstallation(const char* firstLine, const char* secondLine, int code)
{
    tellOnError(firstLine, 0);
    tellOnError(secondLine, 0);
    showMessage("Error!", firstLine, secondLine);
    waitKey();
    endOnPlainScreen("Installation Unsuccessful.", code);
}
