// CRC-32 of vpack's checksums: the folding path, taken for runs of 64 bytes
// and more, gives what the table gives, at every length and alignment
// around its block sizes, and from any CRC it goes on from.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "package/crc32.h"
#include "test_data.h"

namespace {

std::vector<uint8_t> noise(size_t size) { return testdata::seededByteVector(size, 12345); }

TEST(VpackCrc32, KnownValue)
{
    EXPECT_EQ(crc32Of("123456789", 9), 0xCBF43926u);
    EXPECT_EQ(crc32Of("", 0), 0u);
}

TEST(VpackCrc32, FoldingAgreesWithTheTableAtEveryLengthAndAlignment)
{
    const std::vector<uint8_t> bytes = noise((1 << 20) + 64);
    std::vector<size_t> sizes;
    for (size_t n = 0; n <= 300; n++) sizes.push_back(n);
    for (size_t n : {1023, 1024, 1025, 4096 + 13, 65536 + 47, 1 << 20}) sizes.push_back(n);
    for (size_t size : sizes)
        for (size_t offset : {0, 1, 7, 15})
            for (uint32_t start : {0u, 0xFFFFFFFFu, 0x1234567u})
                ASSERT_EQ(crc32Update(start, bytes.data() + offset, size), crc32ByTable(start, bytes.data() + offset, size))
                    << "size " << size << " offset " << offset << " start " << start;
}

}  // namespace
