// Formatting a FAT12 floppy image and filling it in one pass: the files and
// directories get consecutive clusters in the order they are first named,
// so every file is one unbroken chain, as on a disk copied onto fresh.
#include "package/fat_image_writer.h"

#include <cstring>
#include <map>

#include "package/crc32.h"

namespace {

const FatFormat formats[] = {
    // name     bytes spc res fats root total media spf spt heads
    {"360K", 512, 2, 1, 2, 112, 720, 0xFD, 2, 9, 2},
    {"720K", 512, 2, 1, 2, 112, 1440, 0xF9, 3, 9, 2},
    {"1.2M", 512, 1, 1, 2, 224, 2400, 0xF9, 7, 15, 2},
    {"1.44M", 512, 1, 1, 2, 224, 2880, 0xF0, 9, 18, 2},
};

// 1994-01-01 00:00:00: no clock of the building host goes into an image.
const uint16_t DosDate = (1994 - 1980) << 9 | 1 << 5 | 1;
const uint16_t DosTime = 0;

const uint8_t AttrVolume = 0x08, AttrDirectory = 0x10, AttrArchive = 0x20;
const size_t EntrySize = 32;
const size_t SerialOffset = 39, LabelOffset = 43;

// What a PC that boots the disk shows: a message, a key, then the next boot device.
const uint8_t bootCode[] = {
    0x0E,              // push cs
    0x1F,              // pop ds
    0xBE, 0x5B, 0x7C,  // mov si, 7C5Bh (the message)
    0xAC,              // next: lodsb
    0x22, 0xC0,        // and al, al
    0x74, 0x0B,        // jz key
    0x56,              // push si
    0xB4, 0x0E,        // mov ah, 0Eh
    0xBB, 0x07, 0x00,  // mov bx, 0007h
    0xCD, 0x10,        // int 10h
    0x5E,              // pop si
    0xEB, 0xF0,        // jmp next
    0x32, 0xE4,        // key: xor ah, ah
    0xCD, 0x16,        // int 16h
    0xCD, 0x19,        // int 19h
    0xEB, 0xFE,        // jmp $
};
const char bootMessage[] = "This is not a bootable disk. Insert a system disk and press a key.\r\n";
const size_t BootCodeOffset = 0x3E;

bool labelChar(uint8_t c)
{
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' || std::strchr("!#$%&'()-@^_{}~", c);
}

// Characters of a short name: a label's and ` and the high half.
bool nameChar(uint8_t c)
{
    return c != ' ' && (labelChar(c) || c == '`' || c >= 0x80);
}

uint8_t upperCase(uint8_t c)
{
    return c >= 'a' && c <= 'z' ? (uint8_t)(c - 'a' + 'A') : c;
}

// "NAME.EXT" as the 11 bytes of a directory entry; false for no 8.3 name.
bool shortName(const std::string& name, std::string& out)
{
    size_t dot = name.find('.');
    std::string base = name.substr(0, dot), ext = dot == std::string::npos ? "" : name.substr(dot + 1);
    if (base.empty() || base.size() > 8 || ext.size() > 3 || (dot != std::string::npos && ext.empty()))
        return false;
    out.assign(11, ' ');
    for (size_t i = 0; i < base.size(); i++) out[i] = (char)upperCase((uint8_t)base[i]);
    for (size_t i = 0; i < ext.size(); i++) out[8 + i] = (char)upperCase((uint8_t)ext[i]);
    for (char c : base + ext)
        if (!nameChar(upperCase((uint8_t)c))) return false;
    // 0xE5 first marks a deleted entry; DOS stores such a name with 0x05.
    if ((uint8_t)out[0] == 0xE5) out[0] = 0x05;
    return true;
}

void put16(std::string& b, size_t at, uint32_t v)
{
    b[at] = (char)(v & 0xFF), b[at + 1] = (char)(v >> 8 & 0xFF);
}

void put32(std::string& b, size_t at, uint32_t v)
{
    put16(b, at, v & 0xFFFF), put16(b, at + 2, v >> 16);
}

std::string entry(const std::string& name11, uint8_t attributes, uint32_t cluster, uint32_t size)
{
    std::string e(EntrySize, '\0');
    e.replace(0, 11, name11);
    e[11] = (char)attributes;
    put16(e, 14, DosTime), put16(e, 16, DosDate);  // created
    put16(e, 18, DosDate);                          // last read
    put16(e, 22, DosTime), put16(e, 24, DosDate);  // written
    put16(e, 26, cluster);
    put32(e, 28, size);
    return e;
}

// A directory or file of the image, in the order first named.
struct Node {
    std::string name11;
    bool directory = false;
    int parent = -1;              // -1: the root
    int file = -1;                // a file's index among those given
    uint64_t size = 0;            // a file's bytes
    std::vector<int> children;    // a directory's entries, in order
    std::map<std::string, int> byName;
    uint32_t cluster = 0, clusters = 0;
};

}  // namespace

const FatFormat* fatFormatNamed(const std::string& name)
{
    std::string upper;
    for (char c : name) upper += (char)upperCase((uint8_t)c);
    for (const FatFormat& f : formats)
        if (upper == f.name) return &f;
    return nullptr;
}

uint32_t fatClusterBytes(const FatFormat& f)
{
    return (uint32_t)f.bytesPerSector * f.sectorsPerCluster;
}

static uint32_t rootSectors(const FatFormat& f)
{
    return ((uint32_t)f.rootEntries * EntrySize + f.bytesPerSector - 1) / f.bytesPerSector;
}

static uint32_t firstDataSector(const FatFormat& f)
{
    return f.reservedSectors + (uint32_t)f.fatCount * f.sectorsPerFat + rootSectors(f);
}

uint32_t fatDataClusters(const FatFormat& f)
{
    return (f.totalSectors - firstDataSector(f)) / f.sectorsPerCluster;
}

std::string fatVolumeLabel(const std::string& text)
{
    std::string label;
    for (char c : text) {
        uint8_t u = upperCase((uint8_t)c);
        if (label.size() < 11 && labelChar(u) && !(u == ' ' && label.empty())) label += (char)u;
    }
    while (!label.empty() && label.back() == ' ') label.pop_back();
    return label.empty() ? "VPACK" : label;
}

// The files and the directories of their paths as nodes, node 0 the root,
// the rest in the order first named.
static bool nameNodes(const std::vector<FatFile>& files, std::vector<Node>& nodes, std::string& error)
{
    nodes.assign(1, Node{});
    nodes[0].directory = true;
    for (size_t f = 0; f < files.size(); f++) {
        const FatFile& file = files[f];
        int dir = 0;
        for (size_t start = 0;;) {
            size_t slash = file.path.find('/', start);
            bool last = slash == std::string::npos;
            std::string part = file.path.substr(start, last ? std::string::npos : slash - start);
            std::string name11;
            if (!shortName(part, name11)) {
                error = file.path + ": " + (part.empty() ? "an empty name" : part + " is no DOS 8.3 name") +
                        ", which a FAT disk needs";
                return false;
            }
            auto found = nodes[dir].byName.find(name11);
            if (found != nodes[dir].byName.end()) {
                if (last) {
                    error = file.path + ": named twice on one disk";
                    return false;
                }
                if (!nodes[found->second].directory) {
                    error = file.path + ": " + part + " is a file and a directory";
                    return false;
                }
                dir = found->second;
            } else {
                Node node;
                node.name11 = name11;
                node.directory = !last;
                node.parent = dir;
                node.file = last ? (int)f : -1;
                node.size = last ? file.size : 0;
                int index = (int)nodes.size();
                nodes.push_back(std::move(node));
                nodes[dir].children.push_back(index);
                nodes[dir].byName[name11] = index;
                dir = index;
            }
            if (last) break;
            start = slash + 1;
        }
    }
    return true;
}

// Consecutive clusters for every node that holds bytes, from cluster 2.
static bool allocateClusters(const FatFormat& format, std::vector<Node>& nodes, std::string& error)
{
    if (nodes[0].children.size() + 1 > format.rootEntries) {
        error = std::to_string(nodes[0].children.size()) + " entries and the volume label do not fit the " +
                std::to_string(format.rootEntries) + " of the root directory of a " + format.name + " disk";
        return false;
    }
    const uint32_t clusterBytes = fatClusterBytes(format);
    uint32_t next = 2;
    for (size_t i = 1; i < nodes.size(); i++) {
        Node& n = nodes[i];
        uint64_t bytes = n.directory ? (n.children.size() + 2) * EntrySize : n.size;
        n.clusters = (uint32_t)((bytes + clusterBytes - 1) / clusterBytes);
        if (n.clusters == 0) continue;
        if ((uint64_t)next - 2 + n.clusters > fatDataClusters(format)) {
            error = std::string("the files do not fit the ") + std::to_string(fatDataClusters(format)) +
                    " clusters of a " + format.name + " disk";
            return false;
        }
        n.cluster = next;
        next += n.clusters;
    }
    return true;
}

// The boot sector of a fresh disk of format, its serial left 0.
static void writeBootSector(const FatFormat& format, const std::string& label11, std::string& b)
{
    b[0] = (char)0xEB, b[1] = 0x3C, b[2] = (char)0x90;
    b.replace(3, 8, "VPACK   ");
    put16(b, 11, format.bytesPerSector);
    b[13] = (char)format.sectorsPerCluster;
    put16(b, 14, format.reservedSectors);
    b[16] = (char)format.fatCount;
    put16(b, 17, format.rootEntries);
    put16(b, 19, format.totalSectors);
    b[21] = (char)format.media;
    put16(b, 22, format.sectorsPerFat);
    put16(b, 24, format.sectorsPerTrack);
    put16(b, 26, format.heads);
    // Hidden sectors and the 32-bit sector count stay 0, and so does the
    // drive number (a floppy); then the extended boot signature.
    b[38] = 0x29;
    b.replace(LabelOffset, 11, label11);
    b.replace(54, 8, "FAT12   ");
    std::memcpy(&b[BootCodeOffset], bootCode, sizeof bootCode);
    std::memcpy(&b[BootCodeOffset + sizeof bootCode], bootMessage, sizeof bootMessage - 1);
    b[510] = 0x55, b[511] = (char)0xAA;
}

// FAT12 packs two 12-bit entries into three bytes.
static void setFatEntry(std::string& b, size_t fatStart, uint32_t cluster, uint32_t value)
{
    size_t at = fatStart + cluster * 3 / 2;
    uint8_t lo = (uint8_t)b[at], hi = (uint8_t)b[at + 1];
    if (cluster & 1) lo = (uint8_t)((lo & 0x0F) | (value << 4 & 0xF0)), hi = (uint8_t)(value >> 4);
    else lo = (uint8_t)value, hi = (uint8_t)((hi & 0xF0) | (value >> 8 & 0x0F));
    b[at] = (char)lo, b[at + 1] = (char)hi;
}

static std::string entryOf(const Node& n)
{
    return entry(n.name11, n.directory ? AttrDirectory : AttrArchive, n.cluster, n.directory ? 0 : (uint32_t)n.size);
}

bool layOutFatImage(const FatFormat& format, const std::string& label, const std::vector<FatFile>& files,
                    std::string& image, std::vector<size_t>& where, std::string& error)
{
    std::vector<Node> nodes;
    if (!nameNodes(files, nodes, error) || !allocateClusters(format, nodes, error)) return false;

    const size_t sector = format.bytesPerSector;
    const size_t fatStart = format.reservedSectors * sector, fatBytes = format.sectorsPerFat * sector;
    const size_t rootStart = fatStart + format.fatCount * fatBytes;
    const size_t dataStart = firstDataSector(format) * sector;
    std::string label11 = label.substr(0, 11);
    label11.resize(11, ' ');

    std::string& b = image;
    b.assign(format.totalSectors * sector, '\0');
    where.assign(files.size(), dataStart);
    writeBootSector(format, label11, b);
    setFatEntry(b, fatStart, 0, 0xF00 | format.media);
    setFatEntry(b, fatStart, 1, 0xFFF);
    b.replace(rootStart, EntrySize, entry(label11, AttrVolume, 0, 0));
    for (size_t k = 0; k < nodes[0].children.size(); k++)
        b.replace(rootStart + (k + 1) * EntrySize, EntrySize, entryOf(nodes[nodes[0].children[k]]));
    for (size_t i = 1; i < nodes.size(); i++) {
        const Node& n = nodes[i];
        if (n.clusters == 0) continue;
        for (uint32_t c = 0; c < n.clusters; c++)
            setFatEntry(b, fatStart, n.cluster + c, c + 1 == n.clusters ? 0xFFF : n.cluster + c + 1);
        size_t at = dataStart + (size_t)(n.cluster - 2) * fatClusterBytes(format);
        if (!n.directory) {
            where[n.file] = at;
            continue;
        }
        b.replace(at, EntrySize, entry(".          ", AttrDirectory, n.cluster, 0));
        b.replace(at + EntrySize, EntrySize, entry("..         ", AttrDirectory, nodes[n.parent].cluster, 0));
        for (size_t k = 0; k < n.children.size(); k++)
            b.replace(at + (k + 2) * EntrySize, EntrySize, entryOf(nodes[n.children[k]]));
    }
    for (int copy = 1; copy < format.fatCount; copy++) b.replace(fatStart + copy * fatBytes, fatBytes, b, fatStart, fatBytes);
    return true;
}

void sealFatImage(std::string& image)
{
    put32(image, SerialOffset, 0);
    put32(image, SerialOffset, crc32Of(image.data(), image.size()));
}
