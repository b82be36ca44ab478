// Data that the unit and the end-to-end tests make from a seed: the same
// numbers and bytes on every run and every machine, so that a failure
// repeats and the streams and packages pinned by goldens stay what they are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace testdata {

// The C library's classic linear congruential sequence.
struct SeededNumbers {
    uint32_t state;
    uint32_t next() { return state = state * 1103515245u + 12345u; }
};

// size bytes of the sequence from seed, each the eight bits from bit
// `from` up of one number. From bit 23 (the default) no coder can shrink
// them.
inline std::string seededBytes(size_t size, uint32_t seed, int from = 23)
{
    SeededNumbers numbers{seed};
    std::string out(size, '\0');
    for (char& c : out) c = (char)(numbers.next() >> from);
    return out;
}

inline std::vector<uint8_t> seededByteVector(size_t size, uint32_t seed, int from = 23)
{
    std::string bytes = seededBytes(size, seed, from);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

}  // namespace testdata
