// CRC-32 (the zlib and PNG polynomial, reflected, 0xEDB88320) of byte runs,
// for the checksums that vpack records beside the packages it builds.
#pragma once

#include <cstddef>
#include <cstdint>

// Extends crc, the CRC-32 of the bytes before, by size more bytes; 0 starts.
uint32_t crc32Update(uint32_t crc, const void* data, size_t size);

inline uint32_t crc32Of(const void* data, size_t size) { return crc32Update(0, data, size); }

// The same by table only, whatever the processor: what the fast path is
// tested against.
uint32_t crc32ByTable(uint32_t crc, const void* data, size_t size);
