// Damage done by hand to the bytes of a FAT12 disk image: its directory
// entries found by their 8.3 names, their first clusters and the FAT's
// chains changed. Read apart from the installer's FAT reader.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace e2e {

inline uint32_t littleEndian16(const std::string& b, size_t at)
{
    return (uint8_t)b[at] | (uint32_t)(uint8_t)b[at + 1] << 8;
}

// Where the first FAT begins: behind the reserved sectors.
inline size_t fatOffset(const std::string& image) { return littleEndian16(image, 14) * littleEndian16(image, 11); }

// Where cluster n's bytes begin: behind the FATs and the root directory.
inline size_t clusterOffset(const std::string& image, uint32_t n)
{
    size_t sector = littleEndian16(image, 11), rootBytes = littleEndian16(image, 17) * 32;
    size_t data = fatOffset(image) + (uint8_t)image[16] * littleEndian16(image, 22) * sector +
                  (rootBytes + sector - 1) / sector * sector;
    return data + (n - 2) * (uint8_t)image[13] * sector;
}

// The FAT12 value of cluster n.
inline uint32_t fat12(const std::string& image, uint32_t n)
{
    uint32_t pair = littleEndian16(image, fatOffset(image) + n * 3 / 2);
    return n & 1 ? pair >> 4 : pair & 0xFFF;
}

inline void setFat12(std::string& image, uint32_t n, uint32_t value)
{
    size_t at = fatOffset(image) + n * 3 / 2;
    uint32_t pair = littleEndian16(image, at);
    pair = n & 1 ? (pair & 0x000F) | value << 4 : (pair & 0xF000) | value;
    image[at] = (char)(pair & 0xFF), image[at + 1] = (char)(pair >> 8);
}

// The one directory entry of the image named name11 (8.3, blank-padded).
inline size_t entryNamed(const std::string& image, const std::string& name11)
{
    size_t found = std::string::npos;
    for (size_t at = 0; (at = image.find(name11, at)) != std::string::npos; at++) {
        if (at % 32) continue;
        EXPECT_EQ(found, std::string::npos) << "two entries " << name11;
        found = at;
    }
    EXPECT_NE(found, std::string::npos) << "no entry " << name11;
    return found == std::string::npos ? 0 : found;
}

inline uint32_t firstCluster(const std::string& image, size_t entry) { return littleEndian16(image, entry + 26); }

inline void setFirstCluster(std::string& image, size_t entry, uint32_t cluster)
{
    image[entry + 26] = (char)(cluster & 0xFF), image[entry + 27] = (char)(cluster >> 8);
}

// The last cluster of the chain that starts at first.
inline uint32_t lastCluster(const std::string& image, uint32_t first)
{
    uint32_t cluster = first;
    for (int steps = 0; fat12(image, cluster) < 0xFF8 && steps < 4096; steps++) cluster = fat12(image, cluster);
    return cluster;
}

}  // namespace e2e
