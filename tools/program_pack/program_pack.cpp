// program_pack: makes the shipped installer smaller by keeping its code and
// data as one stream (program_stream.h) behind a small stub that decodes
// them at start.
//
//   program_pack PROGRAM STUB OUT
//
// PROGRAM is the linked static installer: two loaded segments, code then
// data, its bss in neither (the program maps that itself). STUB is
// unpack_stub linked at its fixed address. OUT is an ELF file of one
// segment, the stub with the stream after it; the stub maps the program's
// memory and checks that it could.
#include <elf.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "program_encoder.h"
#include "program_stream.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes readFile(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error(std::string(path) + ": cannot be read");
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

template <typename T>
T at(const Bytes& file, uint64_t offset)
{
    if (offset + sizeof(T) > file.size()) throw std::runtime_error("truncated ELF file");
    T value;
    std::memcpy(&value, file.data() + offset, sizeof value);
    return value;
}

std::vector<Elf64_Phdr> loads(const Bytes& file)
{
    auto header = at<Elf64_Ehdr>(file, 0);
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64)
        throw std::runtime_error("not a 64-bit ELF file");
    std::vector<Elf64_Phdr> out;
    for (int i = 0; i < header.e_phnum; i++) {
        auto ph = at<Elf64_Phdr>(file, header.e_phoff + (uint64_t)i * header.e_phentsize);
        if (ph.p_type == PT_LOAD) out.push_back(ph);
    }
    return out;
}

// The section named name, and the value of the symbol named symbol.
struct StubParts {
    uint64_t address = 0;
    Bytes bytes;
    uint64_t params = 0;
};

StubParts stubParts(const Bytes& file)
{
    auto header = at<Elf64_Ehdr>(file, 0);
    std::vector<Elf64_Shdr> sections;
    for (int i = 0; i < header.e_shnum; i++)
        sections.push_back(at<Elf64_Shdr>(file, header.e_shoff + (uint64_t)i * header.e_shentsize));
    const Elf64_Shdr& names = sections.at(header.e_shstrndx);
    StubParts parts;
    for (const Elf64_Shdr& s : sections) {
        std::string name = reinterpret_cast<const char*>(file.data() + names.sh_offset + s.sh_name);
        if (name == ".text") {
            parts.address = s.sh_addr;
            parts.bytes.assign(file.begin() + (long)s.sh_offset, file.begin() + (long)(s.sh_offset + s.sh_size));
        }
        if (s.sh_type == SHT_SYMTAB) {
            const Elf64_Shdr& strings = sections.at(s.sh_link);
            for (uint64_t k = 0; k < s.sh_size / sizeof(Elf64_Sym); k++) {
                auto sym = at<Elf64_Sym>(file, s.sh_offset + k * sizeof(Elf64_Sym));
                if (std::strcmp(reinterpret_cast<const char*>(file.data() + strings.sh_offset + sym.st_name), "packParams") == 0)
                    parts.params = sym.st_value;
            }
        }
    }
    if (parts.bytes.empty() || !parts.params) throw std::runtime_error("stub without .text or packParams");
    return parts;
}

// How the code of each processor is packed: its branch filter, and the
// position bits that fit its instructions (arm64's are four bytes each).
struct Target {
    BranchFilter filter;
    unsigned positionBits;
};

Target targetOf(unsigned machine)
{
    if (machine == EM_X86_64) return {X86Branches, 0};
    if (machine == EM_AARCH64) return {Arm64Branches, 2};
    throw std::runtime_error("a processor the stub does not know");
}

// The stream decoded as the stub will decode it gives the image back.
void checkDecodes(const Bytes& stream, const Bytes& original, uint64_t codeSize, const Target& target)
{
    static ProgramDecoder decoder;
    Bytes decoded(original.size(), 0);
    if (decodeProgram(&decoder, stream.data(), (uint32_t)stream.size(), decoded.data(), (uint32_t)decoded.size(),
                      target.positionBits) != 0)
        throw std::runtime_error("the stream does not decode");
    filterBranches(decoded.data(), (uint32_t)codeSize, target.filter, -1);
    if (decoded != original) throw std::runtime_error("the stream decodes to other bytes");
}

template <typename T>
void put(Bytes& out, uint64_t offset, const T& value)
{
    std::memcpy(out.data() + offset, &value, sizeof value);
}

// The program's code and data as they lie in memory, zeros between them;
// the code's pages end where the data's begin.
struct ProgramImage {
    Bytes bytes;
    uint64_t address, codeSize, entry;
    unsigned machine;
    uint64_t pageSize;  // the largest the program was linked for
};

ProgramImage programImage(const Bytes& program)
{
    const std::vector<Elf64_Phdr> segments = loads(program);
    if (segments.size() != 2) throw std::runtime_error("the program should have two loaded segments");
    const Elf64_Phdr &code = segments[0], &data = segments[1];
    if (code.p_offset != 0 || data.p_vaddr < code.p_vaddr + code.p_filesz)
        throw std::runtime_error("the program's segments are not laid out as expected");
    const Elf64_Ehdr header = at<Elf64_Ehdr>(program, 0);
    ProgramImage image{Bytes(data.p_vaddr + data.p_filesz - code.p_vaddr, 0), code.p_vaddr,
                       (data.p_vaddr & ~(data.p_align - 1)) - code.p_vaddr, header.e_entry, header.e_machine,
                       data.p_align};
    if (code.p_vaddr % data.p_align != 0 || image.codeSize < code.p_filesz)
        throw std::runtime_error("the program's code does not end on a page of its own");
    std::memcpy(image.bytes.data(), program.data(), code.p_filesz);
    std::memcpy(image.bytes.data() + (data.p_vaddr - code.p_vaddr), program.data() + data.p_offset, data.p_filesz);
    return image;
}

// The packed file: its ELF header and one segment, the stub at its address,
// its parameters filled in, and the stream after it.
Bytes packedFile(const ProgramImage& image, const Target& target, const Bytes& stream, const Bytes& stubFile,
                 const Bytes& program)
{
    StubParts stub = stubParts(stubFile);
    const uint64_t base = stub.address & ~(uint64_t)0xFFFF;
    if (stub.address - base < sizeof(Elf64_Ehdr) + sizeof(Elf64_Phdr))
        throw std::runtime_error("the stub starts too early for the headers");
    const uint64_t streamAt = stub.address + stub.bytes.size();
    Bytes out(streamAt - base + stream.size(), 0);
    std::memcpy(out.data() + (stub.address - base), stub.bytes.data(), stub.bytes.size());
    std::memcpy(out.data() + (streamAt - base), stream.data(), stream.size());

    // As unpack_stub.cpp's PackParams orders them.
    const uint64_t params[7] = {streamAt,       stream.size(), image.address,      image.bytes.size(),
                                image.codeSize, image.entry,   target.positionBits};
    put(out, stub.params - base, params);

    Elf64_Ehdr header = at<Elf64_Ehdr>(program, 0);
    header.e_entry = at<Elf64_Ehdr>(stubFile, 0).e_entry;
    header.e_phoff = sizeof(Elf64_Ehdr);
    header.e_phnum = 1;
    header.e_phentsize = sizeof(Elf64_Phdr);
    header.e_shoff = 0, header.e_shnum = 0, header.e_shstrndx = 0, header.e_shentsize = 0;
    put(out, 0, header);
    Elf64_Phdr self = {};
    self.p_type = PT_LOAD;
    self.p_flags = PF_R | PF_X;
    self.p_vaddr = self.p_paddr = base;
    self.p_filesz = self.p_memsz = out.size();
    self.p_align = image.pageSize;
    put(out, sizeof(Elf64_Ehdr), self);
    return out;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: program_pack PROGRAM STUB OUT\n");
        return 2;
    }
    try {
        const Bytes program = readFile(argv[1]), stubFile = readFile(argv[2]);
        const ProgramImage image = programImage(program);
        const Target target = targetOf(image.machine);
        Bytes filtered = image.bytes;
        filterBranches(filtered.data(), (uint32_t)image.codeSize, target.filter, 1);
        const Bytes stream = encodeProgram(filtered.data(), filtered.size(), target.positionBits);
        checkDecodes(stream, image.bytes, image.codeSize, target);
        const Bytes out = packedFile(image, target, stream, stubFile, program);

        std::ofstream file(argv[3], std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(out.data()), (std::streamsize)out.size());
        if (!file) throw std::runtime_error(std::string(argv[3]) + ": cannot be written");
        std::printf("program_pack: %zu bytes of program in %zu, with a stub of %zu\n", image.bytes.size(), out.size(),
                    stubParts(stubFile).bytes.size());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "program_pack: %s\n", e.what());
        return 1;
    }
    return 0;
}
