// A freshly formatted FAT12 floppy image holding a given set of files,
// built in memory: boot sector, both FATs, the root directory, the
// subdirectories and the files' clusters, laid out in the order given;
// the files' bytes are put in by the caller, one disk at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The standard DOS parameters of a floppy size, as its boot sector states them.
struct FatFormat {
    const char* name;  // "360K", "720K", "1.2M", "1.44M"
    uint16_t bytesPerSector;
    uint8_t sectorsPerCluster;
    uint16_t reservedSectors;
    uint8_t fatCount;
    uint16_t rootEntries;
    uint16_t totalSectors;
    uint8_t media;
    uint16_t sectorsPerFat;
    uint16_t sectorsPerTrack;
    uint16_t heads;
};

// The format of a named size in any letter case, or null.
const FatFormat* fatFormatNamed(const std::string& name);

uint32_t fatClusterBytes(const FatFormat& format);
uint32_t fatDataClusters(const FatFormat& format);

struct FatFile {
    std::string path;  // below the root, '/' between directories
    uint64_t size = 0;
};

// The volume label for a text (the package's title): its letters upper-cased,
// the characters a label may hold, at most 11; "VPACK" when none are left.
std::string fatVolumeLabel(const std::string& text);

// A fresh disk of format holding every file and the directories of its
// path, with names upper-cased as DOS writes them, dated DOS 1994-01-01
// 00:00, and each file's clusters still zero: its bytes go at the offset
// in image that where gives, in the order of files. false, with error, for
// a name that is no DOS 8.3 name, two files of one name, or files that do
// not fit the format.
bool layOutFatImage(const FatFormat& format, const std::string& label, const std::vector<FatFile>& files,
                    std::string& image, std::vector<size_t>& where, std::string& error);

// Sets the volume serial, once the files' bytes are in: the CRC-32 of the
// rest of the image, so that the same files give the same bytes.
void sealFatImage(std::string& image);
