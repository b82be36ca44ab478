/*
** vinstall: the text-mode installer program.
*/
#include "frontend/startup.h"
#include "platform/host.h"

int main(int argc, char** argv)
{
    startHost(argc, argv);
    runInstaller();
}
