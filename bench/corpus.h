// The benchmark corpora: four parts made the same on every run (text,
// machine code, random bytes and fixed-size records), and three kinds of
// what packages hold gathered from this machine's own files.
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

// What a package of each kind holds, gathered from the machine: "text" the
// C headers of /usr/include and the plain-text documents of /usr/share/doc,
// "binary" the ELF programs and libraries of /usr/bin, /usr/sbin and
// /usr/lib/x86_64-linux-gnu (at most 1 MiB from the start of each), "mixed"
// the two lists file by file in turns. Each is size bytes: the files taken
// at even steps through the list sorted by path, so that the same files
// give the same bytes on every run. Where the machine has too little of a
// kind, the generated part stands in (text for text, code for the others)
// and fromMachine is false. fingerprint tells two gatherings apart.
struct GatheredCorpus {
    CorpusPart part;
    size_t files = 0;
    bool fromMachine = false;
    uint64_t fingerprint = 0;
};

std::vector<GatheredCorpus> gatherCorpus(size_t size);
