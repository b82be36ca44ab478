/*
** FAT12 and FAT16 images: the boot sector's parameters checked against
** each other and the image's size, cluster chains walked no further than
** the disk has clusters, 8.3 names matched in any ASCII case, and the
** tree walked whole, without a stack, with a bitmap of the clusters.
*/
#include "media/fat_image.h"

/* The first value that ends a chain (FAT12's widened to FAT16's). */
enum { FatChainEnd = 0xFFF8 };

/* Microsoft's rule: the cluster count alone tells FAT12, FAT16 and FAT32 apart. */
enum { Fat16MinClusters = 4085, Fat32MinClusters = 65525 };

/* DOS keeps a directory to 65536 entries; the walk of a larger one stops. */
enum { DirectoryEntriesMax = 65536 };

static uint32_t littleEndian(const uint8_t* b, int bytes)
{
    uint32_t value = 0;
    while (bytes--) value = value << 8 | b[bytes];
    return value;
}

static uint8_t upperCase(uint8_t c) { return c >= 'a' && c <= 'z' ? (uint8_t)(c - 32) : c; }

static bool readExactly(const FatVolume* volume, int64_t offset, void* buffer, int count)
{
    return volume->read(volume->context, offset, buffer, count) == count;
}

int fatMount(FatVolume* volume, FatReadHook read, void* context, int64_t imageBytes)
{
    uint8_t b[36];
    volume->read = read;
    volume->context = context;
    if (imageBytes < (int64_t)sizeof b || !readExactly(volume, 0, b, sizeof b)) return FatDamaged;
    uint32_t sectorBytes = littleEndian(b + 11, 2), perCluster = b[13], reserved = littleEndian(b + 14, 2);
    uint32_t fats = b[16], rootEntries = littleEndian(b + 17, 2), fatSectors = littleEndian(b + 22, 2);
    uint32_t total = littleEndian(b + 19, 2);
    if (total == 0) total = littleEndian(b + 32, 4);
    /* A FAT32 volume says 0 root entries and 0 sectors per FAT here. */
    if (sectorBytes < 512 || sectorBytes > 4096 || (sectorBytes & (sectorBytes - 1)) || perCluster == 0 ||
        (perCluster & (perCluster - 1)) || reserved == 0 || fats == 0 || rootEntries == 0 || fatSectors == 0)
        return FatDamaged;
    uint32_t rootSectors = (rootEntries * 32 + sectorBytes - 1) / sectorBytes;
    uint64_t metaSectors = reserved + (uint64_t)fats * fatSectors + rootSectors;
    if (metaSectors >= total || (int64_t)total * sectorBytes > imageBytes) return FatDamaged;
    uint32_t clusters = (uint32_t)((total - metaSectors) / perCluster);
    if (clusters == 0 || clusters >= Fat32MinClusters) return FatDamaged;
    volume->fat16 = clusters >= Fat16MinClusters;
    /* Every cluster's entry lies in the first FAT. */
    uint64_t fatNeeds = volume->fat16 ? (uint64_t)(clusters + 2) * 2 : ((uint64_t)(clusters + 2) * 3 + 1) / 2;
    if ((uint64_t)fatSectors * sectorBytes < fatNeeds) return FatDamaged;
    volume->fatOffset = (int64_t)reserved * sectorBytes;
    volume->rootOffset = volume->fatOffset + (int64_t)fats * fatSectors * sectorBytes;
    volume->rootBytes = rootEntries * 32;
    volume->dataOffset = (int64_t)metaSectors * sectorBytes;
    volume->clusterBytes = perCluster * sectorBytes;
    volume->clusterCount = clusters;
    return FatOk;
}

/* ---- chains ---- */

static bool inData(const FatVolume* volume, uint32_t cluster)
{
    return cluster >= 2 && cluster - 2 < volume->clusterCount;
}

/* The FAT's value for cluster (FAT12's top values widened to FAT16's). */
static int clusterAfter(const FatVolume* volume, uint32_t cluster, uint32_t* next)
{
    uint8_t b[2];
    int64_t at = volume->fatOffset + (volume->fat16 ? (int64_t)cluster * 2 : cluster + cluster / 2);
    if (!readExactly(volume, at, b, 2)) return FatDamaged;
    uint32_t value = littleEndian(b, 2);
    if (!volume->fat16) {
        value = cluster & 1 ? value >> 4 : value & 0xFFF;
        if (value >= 0xFF7) value |= 0xF000;
    }
    *next = value;
    return FatOk;
}

/* Moves file to cluster number want of its chain. FatNoFile when the chain
** ends before it; FatDamaged when it leaves the data clusters or grows
** longer than the disk has clusters, which only a loop can. */
static int reachCluster(const FatVolume* volume, FatFile* file, uint32_t want)
{
    if (file->cluster == 0 || want < file->clusterIndex) {
        file->cluster = file->entry.firstCluster;
        file->clusterIndex = 0;
        if (!inData(volume, file->cluster)) return file->cluster = 0, FatDamaged;
    }
    while (file->clusterIndex < want) {
        uint32_t next;
        if (file->clusterIndex >= volume->clusterCount || clusterAfter(volume, file->cluster, &next)) return FatDamaged;
        if (next >= FatChainEnd) return FatNoFile;
        if (!inData(volume, next)) return FatDamaged;
        file->cluster = next;
        file->clusterIndex++;
    }
    return FatOk;
}

static bool isRoot(const FatEntry* entry) { return (entry->attributes & FatDirectory) && entry->firstCluster == 0; }

void fatOpen(const FatEntry* entry, FatFile* file)
{
    file->entry = *entry;
    file->cluster = 0;
}

int fatRead(const FatVolume* volume, FatFile* file, uint32_t position, void* buffer, int count)
{
    uint8_t* out = (uint8_t*)buffer;
    bool directory = file->entry.attributes & FatDirectory, root = isRoot(&file->entry);
    uint32_t end = root ? volume->rootBytes : directory ? 0xFFFFFFFF : file->entry.size;
    int done = 0;
    while (done < count && position < end) {
        uint32_t n = (uint32_t)(count - done);
        if (n > end - position) n = end - position;
        int64_t at = volume->rootOffset + position;
        if (!root) {
            int reached = reachCluster(volume, file, position / volume->clusterBytes);
            if (reached == FatNoFile && directory) break;
            if (reached) return -1;
            uint32_t within = position % volume->clusterBytes;
            if (n > volume->clusterBytes - within) n = volume->clusterBytes - within;
            at = volume->dataOffset + (int64_t)(file->cluster - 2) * volume->clusterBytes + within;
        }
        if (!readExactly(volume, at, out + done, (int)n)) return -1;
        done += (int)n;
        position += n;
    }
    return done;
}

/* ---- directories ---- */

int fatNextEntry(const FatVolume* volume, FatFile* dir, uint32_t* index, FatEntry* entry)
{
    for (;;) {
        uint8_t raw[32];
        if (*index >= DirectoryEntriesMax) return FatDamaged;
        int n = fatRead(volume, dir, *index * 32, raw, sizeof raw);
        if (n < 0) return FatDamaged;
        if (n < (int)sizeof raw || raw[0] == 0) return FatNoFile;
        ++*index;
        /* Deleted; a volume label, or a piece of a long name, which sets the label bit too. */
        if (raw[0] == 0xE5 || (raw[11] & FatVolumeLabel)) continue;
        for (int k = 0; k < 11; k++) entry->name[k] = raw[k];
        if (raw[0] == 0x05) entry->name[0] = 0xE5; /* a first byte of 0xE5 is kept as 0x05 */
        entry->attributes = raw[11];
        entry->firstCluster = littleEndian(raw + 26, 2);
        entry->size = raw[11] & FatDirectory ? 0 : littleEndian(raw + 28, 4);
        return FatOk;
    }
}

/* The 8.3 form of a name, upper-cased and blank-padded; false when the
** name has none (too long, two dots, nothing before the dot). ".." is
** the directories' own entry. */
static bool packName(const uint8_t* name, int length, uint8_t* out)
{
    for (int k = 0; k < 11; k++) out[k] = ' ';
    if (length == 2 && name[0] == '.' && name[1] == '.') return out[0] = out[1] = '.', true;
    int k = 0, limit = 8;
    for (int i = 0; i < length; i++) {
        if (name[i] == '.') {
            if (limit == 11 || k == 0) return false;
            k = 8, limit = 11;
        } else {
            if (k == limit || name[i] == ' ') return false;
            out[k++] = upperCase(name[i]);
        }
    }
    return k > 0;
}

int fatFind(const FatVolume* volume, const uint8_t* path, int length, FatEntry* entry)
{
    for (int k = 0; k < 11; k++) entry->name[k] = ' ';
    entry->attributes = FatDirectory;
    entry->firstCluster = entry->size = 0;
    int i = 0;
    for (;;) {
        while (i < length && (path[i] == '\\' || path[i] == '/')) i++;
        if (i == length) return FatOk;
        int first = i;
        while (i < length && path[i] != '\\' && path[i] != '/') i++;
        int next = i;
        while (next < length && (path[next] == '\\' || path[next] == '/')) next++;
        int missing = next == length ? FatNoFile : FatNoPath;
        if (!(entry->attributes & FatDirectory)) return FatNoPath;
        if (i - first == 1 && path[first] == '.') continue;
        uint8_t wanted[11];
        if (!packName(path + first, i - first, wanted)) return missing;
        FatFile dir;
        FatEntry found;
        uint32_t index = 0;
        int result;
        fatOpen(entry, &dir);
        while ((result = fatNextEntry(volume, &dir, &index, &found)) == FatOk) {
            int k = 0;
            while (k < 11 && upperCase(found.name[k]) == wanted[k]) k++;
            if (k == 11) break;
        }
        if (result == FatDamaged) return FatDamaged;
        if (result == FatNoFile) return missing;
        *entry = found;
    }
}

/* ---- checking the whole image ---- */

/* What the whole-image check keeps while it walks an image. */
typedef struct FatCheckState {
    /* One bit per cluster number, set as the check walks the chains: as
    ** many as FAT16 can have (8 KB; 360 bytes serve a 1.44M floppy). */
    uint8_t claimedClusters[(Fat32MinClusters + 2 + 7) / 8];
} FatCheckState;

static FatCheckState fatCheckState;

/* The bytes that DOS keeps out of names, besides the control bytes. */
static const char refusedInNames[] = "\"*+,./:;<=>?[\\]|";

/* The names of the first two entries of a subdirectory. */
static const char dotNames[] = ".          ..         ";

/* Marks the chain of entry e and checks that it holds e's size:
** FatSound, FatBadChain, or FatCrossLinked with the cluster met again in
** *again. Ends, since every step marks a new cluster. */
static int claimChain(const FatVolume* volume, const FatEntry* e, uint32_t* again)
{
    uint32_t cluster = e->firstCluster;
    uint64_t held = 0;
    do {
        if (!inData(volume, cluster)) return FatBadChain;
        uint8_t* byte = &fatCheckState.claimedClusters[cluster / 8];
        uint8_t bit = (uint8_t)(1 << cluster % 8);
        if (*byte & bit) return *again = cluster, FatCrossLinked;
        *byte |= bit;
        held += volume->clusterBytes;
        if (clusterAfter(volume, cluster, &cluster)) return FatBadChain;
    } while (cluster < FatChainEnd);
    return held < e->size ? FatBadChain : FatSound;
}

/* A name blank-padded into its fields, every byte one DOS allows there. */
static bool isDosName(const uint8_t* name)
{
    if (name[0] == ' ') return false;
    for (int k = 0; k < 11; k++) {
        if (name[k] < 0x20) return false;
        for (const char* r = refusedInNames; *r; r++)
            if (name[k] == (uint8_t)*r) return false;
    }
    return true;
}

/* Whether e is what slot 0 or 1 of a subdirectory holds: "." or "..",
** leading to cluster. */
static bool isDotEntry(const FatEntry* e, uint32_t slot, uint32_t cluster)
{
    for (int k = 0; k < 11; k++)
        if (e->name[k] != (uint8_t)dotNames[slot * 11 + k]) return false;
    return (e->attributes & FatDirectory) && e->firstCluster == cluster;
}

/* Depth first through the directories: dir is the one being walked, here
** its first cluster, parent the first cluster of the one that holds it. */
int fatCheck(const FatVolume* volume, FatFinding* finding)
{
    for (uint32_t k = 0; k < (volume->clusterCount + 2 + 7) / 8; k++) fatCheckState.claimedClusters[k] = 0;
    FatEntry* e = &finding->entry;
    FatFile dir;
    dir.entry.attributes = FatDirectory;
    dir.entry.firstCluster = dir.cluster = 0;
    uint32_t parent = 0, index = 0;
    for (;;) {
        uint32_t here = dir.entry.firstCluster, slot = index;
        finding->directory = here;
        int result = fatNextEntry(volume, &dir, &index, e), fault = FatSound;
        if (result == FatNoFile) {
            if (here == 0) return FatOk;
            if (index < 2) fault = FatBadDots;
            else {
                /* No stack: the walk goes on in parent after the entry that
                ** led here, and parent's own "..", met on the way, tells
                ** where to go on after parent. */
                dir.entry.firstCluster = parent;
                dir.cluster = index = 0;
                while (fatNextEntry(volume, &dir, &index, e) == FatOk) {
                    if (index == 2) parent = e->firstCluster;
                    if (e->firstCluster == here && (e->attributes & FatDirectory)) break;
                }
                continue;
            }
        } else if (result) {
            fault = FatUnreadable;
        } else if (here && slot < 2) {
            if (index != slot + 1 || !isDotEntry(e, slot, slot ? parent : here)) fault = FatBadDots;
        } else if (!isDosName(e->name)) {
            fault = FatBadName;
        } else if ((e->attributes & FatDirectory) || e->size) {
            fault = claimChain(volume, e, &finding->cluster);
            if (!fault && (e->attributes & FatDirectory)) {
                parent = here;
                fatOpen(e, &dir);
                index = 0;
            }
        }
        if (fault == FatBadDots) finding->directory = parent, finding->cluster = here;
        if (fault) return finding->fault = fault, FatDamaged;
    }
}

int64_t fatFreeBytes(const FatVolume* volume)
{
    int64_t free = 0;
    for (uint32_t cluster = 2; cluster - 2 < volume->clusterCount; cluster++) {
        uint32_t value;
        if (clusterAfter(volume, cluster, &value)) return -1;
        if (value == 0) free += volume->clusterBytes;
    }
    return free;
}
