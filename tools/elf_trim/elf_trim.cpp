// elf_trim: cuts an executable ELF file after its last loaded byte and drops
// the section header table, which only tools read, never the loader. The
// installer has a fixed size budget; this gives it the room back.
#include <elf.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: elf_trim FILE\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    Elf64_Ehdr header;
    if (bytes.size() < sizeof header || std::memcmp(bytes.data(), ELFMAG, SELFMAG) != 0 ||
        bytes[EI_CLASS] != ELFCLASS64) {
        std::fprintf(stderr, "elf_trim: %s: not a 64-bit ELF file\n", argv[1]);
        return 1;
    }
    std::memcpy(&header, bytes.data(), sizeof header);
    size_t end = header.e_phoff + (size_t)header.e_phnum * header.e_phentsize;
    for (int i = 0; i < header.e_phnum; i++) {
        Elf64_Phdr segment;
        size_t at = header.e_phoff + (size_t)i * header.e_phentsize;
        if (at + sizeof segment > bytes.size()) return 1;
        std::memcpy(&segment, bytes.data() + at, sizeof segment);
        if (segment.p_offset + segment.p_filesz > end) end = segment.p_offset + segment.p_filesz;
    }
    if (end > bytes.size()) return 1;
    header.e_shoff = 0;
    header.e_shnum = 0;
    header.e_shstrndx = SHN_UNDEF;
    std::memcpy(bytes.data(), &header, sizeof header);
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), (std::streamsize)end);
    return out ? 0 : 1;
}
