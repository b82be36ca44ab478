// Fuzzes the script loader and the entry reader: any bytes as INSTALL.SCR
// must end in a loaded script and entries, or in the loader's own exits,
// never in a crash or a read outside its buffers.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "install/install_state.h"
#include "frontend/script_loader.h"
#include "install/script_entries.h"
#include "platform/files.h"
#include "platform/host.h"

static std::string scratchDir()
{
    static std::string dir;
    if (dir.empty()) {
        char pattern[] = "/tmp/vinstall-fuzz-XXXXXX";
        dir = mkdtemp(pattern);
        char arg0[] = "vinstall", headless[] = "--headless";
        char* argv[] = {arg0, headless, nullptr};
        startHost(2, argv);
    }
    return dir;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string dir = scratchDir();
    std::string path = dir + "/INSTALL.SCR";
    FILE* out = fopen(path.c_str(), "wb");
    fwrite(data, 1, size, out);
    fclose(out);

    resetDrives();
    mapDrive('A', dir.c_str());
    resetInstallState();
    jmp_buf trap;
    setExitTrap(&trap);
    if (setjmp(trap) == 0) {
        loadScript();
        DosString source, target;
        uint8_t kind, mode;
        for (int entries = 0; entries < 100000 && readScriptEntry(source, target, &kind, &mode); entries++) {
        }
    }
    setExitTrap(nullptr);
    if (installState.scriptFile.handle >= 0) closeFile(&installState.scriptFile);
    lastIoError();
    return 0;
}
