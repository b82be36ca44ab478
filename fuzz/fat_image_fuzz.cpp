// Fuzzes the FAT image reader on any bytes: mounted and checked, a few
// paths found, every directory listed and every file read, it must end and
// never read outside the image; on an image the check passed, every file
// reads to its size. The first byte tells how many 64 KB of zeros follow
// the rest, so that small inputs can stand for large disks (FAT16 needs
// 4085 clusters).
#include <cstdint>
#include <cstring>

#include "media/fat_image.h"

namespace {

struct Image {
    const uint8_t* data;
    size_t size;
    int64_t bytes; /* with the zeros after the data */
};

int readImage(void* context, int64_t offset, void* buffer, int count)
{
    const Image* image = (const Image*)context;
    if (offset < 0 || count < 0 || offset + count > image->bytes) __builtin_trap(); /* outside the image */
    uint8_t* out = (uint8_t*)buffer;
    for (int i = 0; i < count; i++) {
        uint64_t at = (uint64_t)offset + i;
        out[i] = at < image->size ? image->data[at] : 0;
    }
    return count;
}

enum { DepthMax = 8, EntryBudget = 4096, ByteBudget = 1 << 22 };

int entriesLeft;
int64_t bytesLeft;
bool sound; /* the check passed */

void readAll(const FatVolume* volume, const FatEntry* entry)
{
    FatFile file;
    fatOpen(entry, &file);
    static uint8_t buffer[4096];
    uint32_t at = 0;
    int n = 0;
    while (bytesLeft > 0 && (n = fatRead(volume, &file, at, buffer, sizeof buffer)) > 0) at += n, bytesLeft -= n;
    if (sound && bytesLeft > 0 && !(entry->attributes & FatDirectory) && (n < 0 || at != entry->size))
        __builtin_trap(); /* a checked file that does not read whole */
}

void walk(const FatVolume* volume, const FatEntry* dirEntry, int depth)
{
    FatFile dir;
    fatOpen(dirEntry, &dir);
    uint32_t index = 0;
    FatEntry entry;
    while (entriesLeft-- > 0 && fatNextEntry(volume, &dir, &index, &entry) == FatOk) {
        if (entry.name[0] == '.') continue;
        if (!(entry.attributes & FatDirectory)) readAll(volume, &entry);
        else if (depth < DepthMax) walk(volume, &entry, depth + 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    Image image = {data + 1, size - 1, (int64_t)(size - 1) + data[0] * 65536LL};
    FatVolume volume;
    if (fatMount(&volume, readImage, &image, image.bytes)) return 0;
    FatFinding finding;
    sound = fatCheck(&volume, &finding) == FatOk;
    entriesLeft = EntryBudget;
    bytesLeft = ByteBudget;
    static const char* paths[] = {"", "INSTALL.SCR", "sub\\deep\\file.txt", "SUB\\..\\SUB\\.\\A", "..\\X", "A.B.C"};
    for (const char* path : paths) {
        FatEntry entry;
        if (fatFind(&volume, (const uint8_t*)path, (int)strlen(path), &entry) == FatOk) readAll(&volume, &entry);
    }
    FatEntry root;
    fatFind(&volume, (const uint8_t*)"", 0, &root);
    walk(&volume, &root, 0);
    fatFreeBytes(&volume);
    return 0;
}
