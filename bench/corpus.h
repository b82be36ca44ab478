// The benchmark corpus, made the same on every run: text, machine code,
// random bytes and fixed-size records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct CorpusPart {
    std::string name;
    std::vector<uint8_t> bytes;
};

// Four parts of size bytes each.
std::vector<CorpusPart> makeCorpus(size_t size);
