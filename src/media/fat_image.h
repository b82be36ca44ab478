/*
** FAT12 and FAT16 disk images read through a hook of the caller's: the
** boot sector checked, the whole tree checked (names, dot entries, chains
** that cross), DOS paths found in any ASCII case through the directories,
** files read along their cluster chains, directories listed and the free
** space counted. A damaged image gives FatDamaged, never a read outside
** the image or a walk without end. Shared by the installer's drives and
** by vpack.
*/
#ifndef VINSTALL_FAT_IMAGE_H
#define VINSTALL_FAT_IMAGE_H

#include <stdint.h>

/* Reads count bytes of the image at offset into buffer; returns how many
** it read (fewer only at the image's end), or a negative number when the
** read failed. */
typedef int (*FatReadHook)(void* context, int64_t offset, void* buffer, int count);

enum FatResult {
    FatOk = 0,
    FatNoFile = 1,  /* the last name of a path is not there */
    FatNoPath = 2,  /* a directory on the way is not there, or is a file */
    FatDamaged = 3  /* the image contradicts itself or ends early */
};

enum FatAttribute {
    FatReadOnly = 0x01,
    FatVolumeLabel = 0x08,
    FatDirectory = 0x10
};

/* An image whose boot sector made sense: where its parts lie, in bytes. */
typedef struct FatVolume {
    FatReadHook read;
    void* context;
    int64_t fatOffset;      /* the first FAT */
    int64_t rootOffset;     /* the root directory, rootBytes long */
    int64_t dataOffset;     /* cluster 2 */
    uint32_t rootBytes;
    uint32_t clusterBytes;
    uint32_t clusterCount;  /* data clusters: numbers 2 .. clusterCount + 1 */
    bool fat16;             /* by the cluster count, as DOS tells them apart */
} FatVolume;

/* A directory entry, or the root directory (firstCluster 0, FatDirectory). */
typedef struct FatEntry {
    uint8_t name[11];       /* 8.3, blank-padded, as on the disk */
    uint8_t attributes;
    uint32_t firstCluster;  /* 0 for an empty file, and for the root */
    uint32_t size;          /* bytes; 0 for a directory */
} FatEntry;

/* An entry opened for reading: the place in its chain last reached, so
** that reading on from there costs no walk from the start. */
typedef struct FatFile {
    FatEntry entry;
    uint32_t cluster;       /* 0 before the first read */
    uint32_t clusterIndex;  /* which of the chain's clusters that is */
} FatFile;

/* Checks the boot sector of an image of imageBytes bytes and fills *volume.
** FatDamaged when it is not a FAT12 or FAT16 boot sector, or the image is
** smaller than the boot sector says. */
int fatMount(FatVolume* volume, FatReadHook read, void* context, int64_t imageBytes);

/* Finds path (names split at '\' or '/', from the root; "" is the root)
** and fills *entry. Names are 8.3 and match in any ASCII case; "." stays
** and ".." goes up as the directories' own entries say. */
int fatFind(const FatVolume* volume, const uint8_t* path, int length, FatEntry* entry);

/* Opens entry for reading, at its start. A chain that fatCheck did not
** pass is found out by fatRead where it goes wrong. */
void fatOpen(const FatEntry* entry, FatFile* file);

/* Reads up to count bytes of an opened file from position; returns how
** many (0 at its end), or -1 when the image is damaged there. */
int fatRead(const FatVolume* volume, FatFile* file, uint32_t position, void* buffer, int count);

/* The entry after number *index of an opened directory, skipping deleted
** entries, volume labels and pieces of long names; *index moves past it.
** FatOk with *entry, FatNoFile at the directory's end, or FatDamaged. */
int fatNextEntry(const FatVolume* volume, FatFile* dir, uint32_t* index, FatEntry* entry);

/* What fatCheck found wrong. */
enum FatFault {
    FatSound = 0,
    FatBadName = 1,      /* a byte DOS cannot hold in a name, or "." or ".." out of place */
    FatBadDots = 2,      /* a subdirectory that does not begin with "." for itself and ".."
                         ** for its parent */
    FatBadChain = 3,     /* a chain that leaves the data clusters, or ends before its file */
    FatCrossLinked = 4,  /* a cluster in two chains, or twice in one */
    FatUnreadable = 5    /* a directory that cannot be read to its end */
};

/* Where fatCheck found the fault: an entry of a directory. */
typedef struct FatFinding {
    int fault;               /* a FatFault */
    uint32_t directory;      /* the first cluster of the directory that holds the entry, 0 for the
                             ** root; the directory itself for FatUnreadable */
    FatEntry entry;          /* the entry at fault; not for FatUnreadable and FatBadDots */
    uint32_t cluster;        /* FatCrossLinked: the cluster met again; FatBadDots: the first
                             ** cluster of the subdirectory (of directory) at fault */
} FatFinding;

/* Walks every directory of a mounted image and every chain, so that what
** is read later cannot be a path, a cycle or a cross-link: FatOk, or
** FatDamaged with *finding filled. Deleted entries, volume labels and
** pieces of long names are passed over, lower-case bytes are names. Uses
** one static bitmap of the clusters; allocates nothing. */
int fatCheck(const FatVolume* volume, FatFinding* finding);

/* Free clusters times the cluster size; -1 when the FAT cannot be read. */
int64_t fatFreeBytes(const FatVolume* volume);

#endif
