// Deterministic stand-ins for what packages hold: prose made of a Zipf
// vocabulary, code shaped like x86-64 functions, random bytes, and
// database-like records. Only a fixed PRNG is used, no library
// distributions, so the bytes are the same everywhere. Beside them, the
// same kinds gathered from the machine's own headers, documents and
// programs.
#include "corpus.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

struct Random {
    uint64_t state;
    explicit Random(uint64_t seed) : state(seed) {}
    uint64_t next()
    {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    unsigned below(unsigned n) { return (unsigned)(next() % n); }
};

std::vector<uint8_t> text(size_t size)
{
    Random random(1);
    static const char* syllables[] = {"in", "sta", "ll", "er", "dis", "k", "co", "py", "fi", "le", "di", "rec",
                                      "to", "ry", "pro", "gram", "me", "nu", "op", "tion", "se", "lect", "the",
                                      "and", "of", "a", "it", "is", "for", "on", "ver", "sion", "da", "ta"};
    const int syllableCount = sizeof syllables / sizeof *syllables;
    std::vector<std::string> words;
    for (int i = 0; i < 3000; i++) {
        std::string w;
        for (int n = 1 + random.below(3); n; n--) w += syllables[random.below(syllableCount)];
        words.push_back(w);
    }
    // Zipf: word rank r has weight 1/r, picked by inverting the cumulative sum.
    std::vector<double> cumulative;
    double sum = 0;
    for (size_t r = 1; r <= words.size(); r++) cumulative.push_back(sum += 1.0 / (double)r);
    std::vector<uint8_t> out;
    size_t column = 0;
    bool capital = true;
    while (out.size() < size) {
        double u = (double)(random.next() >> 11) / 9007199254740992.0 * sum;
        size_t lo = 0, hi = cumulative.size() - 1;
        while (lo < hi) {
            size_t mid = (lo + hi) / 2;
            if (cumulative[mid] < u) lo = mid + 1;
            else hi = mid;
        }
        std::string w = words[lo];
        if (capital) w[0] = (char)(w[0] - 32);
        capital = false;
        unsigned p = random.below(100);
        if (p < 7) w += '.', capital = true;
        else if (p < 12) w += ',';
        if (column + w.size() + 1 > 72) {
            out.push_back('\r'), out.push_back('\n');
            column = 0;
            if (capital && random.below(4) == 0) out.push_back('\r'), out.push_back('\n');
        } else if (column) {
            out.push_back(' '), column++;
        }
        out.insert(out.end(), w.begin(), w.end());
        column += w.size();
    }
    out.resize(size);
    return out;
}

std::vector<uint8_t> code(size_t size)
{
    Random random(2);
    std::vector<uint8_t> out;
    auto put = [&](std::initializer_list<uint8_t> bytes) { out.insert(out.end(), bytes); };
    auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; i++) out.push_back((uint8_t)(v >> (8 * i)));
    };
    while (out.size() < size) {
        put({0x55, 0x48, 0x89, 0xE5});  // push rbp; mov rbp, rsp
        if (random.below(2)) put({0x48, 0x83, 0xEC, (uint8_t)(8 * (1 + random.below(8)))});
        for (unsigned n = 4 + random.below(40); n; n--) {
            switch (random.below(9)) {
            case 0: put({0x8B, 0x45, (uint8_t)(0xF0 - 4 * random.below(8))}); break;  // mov eax, [rbp-x]
            case 1: put({0x89, 0x45, (uint8_t)(0xF0 - 4 * random.below(8))}); break;  // mov [rbp-x], eax
            case 2: put({0x48, 0x8B, 0x7D, (uint8_t)(0xE8 - 8 * random.below(4))}); break;
            case 3: put({0xE8}), put32((uint32_t)(-(int32_t)random.below(1 << 16))); break;  // call
            case 4: put({(uint8_t)(0x74 + random.below(2)), (uint8_t)random.below(64)}); break;  // je/jne
            case 5: put({0x83, 0xC0, (uint8_t)random.below(16)}); break;  // add eax, imm8
            case 6: put({0x48, 0x8D, 0x05}), put32(random.below(1 << 20)); break;  // lea rax, [rip+x]
            case 7: put({0x31, 0xC0}); break;  // xor eax, eax
            default: put({0xB8}), put32(random.below(256)); break;  // mov eax, imm32
            }
        }
        put({0xC9, 0xC3});  // leave; ret
        while (out.size() % 16) out.push_back(0x90);
    }
    out.resize(size);
    return out;
}

std::vector<uint8_t> noise(size_t size)
{
    Random random(3);
    std::vector<uint8_t> out(size);
    for (size_t i = 0; i < size; i++) out[i] = (uint8_t)(random.next() >> 56);
    return out;
}

std::vector<uint8_t> records(size_t size)
{
    Random random(4);
    static const char* names[] = {"SETUP.EXE", "README.TXT", "CONFIG.SYS", "AUTOEXEC.BAT", "GAME.DAT",
                                  "SOUND.DRV", "VIDEO.DRV", "LEVEL01.MAP", "LEVEL02.MAP", "MUSIC.MID"};
    std::vector<uint8_t> out;
    uint32_t time = 0x2A000000;
    for (uint32_t id = 1; out.size() < size; id++) {
        uint8_t record[64] = {0};
        std::memcpy(record, &id, 4);
        const char* name = names[random.below(10)];
        std::memcpy(record + 4, name, std::strlen(name));
        time += random.below(3600);
        std::memcpy(record + 20, &time, 4);
        uint32_t length = random.below(1 << 20);
        std::memcpy(record + 24, &length, 4);
        record[28] = (uint8_t)"AHSR"[random.below(4)];
        uint16_t status = (uint16_t)(random.below(4) * 100);
        std::memcpy(record + 30, &status, 2);
        for (int k = 32; k < 32 + (int)random.below(24); k++) record[k] = (uint8_t)('a' + random.below(26));
        out.insert(out.end(), record, record + sizeof record);
    }
    out.resize(size);
    return out;
}

}  // namespace

std::vector<CorpusPart> makeCorpus(size_t size)
{
    return {{"text", text(size)}, {"code", code(size)}, {"random", noise(size)}, {"records", records(size)}};
}

namespace {

namespace fs = std::filesystem;

struct Candidate {
    std::string path;
    size_t size;  // the bytes taken from it
};

std::vector<uint8_t> fileStart(const std::string& path, size_t most)
{
    std::vector<uint8_t> bytes(most);
    std::ifstream in(path, std::ios::binary);
    in.read(reinterpret_cast<char*>(bytes.data()), (std::streamsize)most);
    bytes.resize((size_t)in.gcount());
    return bytes;
}

// Text as documents hold it: no NUL, and nearly every byte printable or
// white space (compressed documents and pictures fail this).
bool looksLikeText(const std::vector<uint8_t>& start)
{
    size_t odd = 0;
    for (uint8_t b : start) {
        if (b == 0) return false;
        odd += b < 32 && b != '\n' && b != '\r' && b != '\t' && b != '\f';
    }
    return !start.empty() && odd * 100 <= start.size();
}

bool looksLikeElf(const std::vector<uint8_t>& start)
{
    return start.size() >= 4 && std::memcmp(start.data(), "\x7f" "ELF", 4) == 0;
}

// Regular files (not links) under the roots, sorted by path, that pass the
// test on their first 4 KiB; at most most bytes of each.
std::vector<Candidate> candidates(std::initializer_list<const char*> roots, bool (*passes)(const std::vector<uint8_t>&),
                                  size_t most)
{
    std::vector<Candidate> found;
    for (const char* root : roots) {
        std::error_code error;
        for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, error), end;
             it != end; it.increment(error)) {
            if (error) break;
            if (!it->is_regular_file(error) || it->is_symlink(error)) continue;
            size_t size = (size_t)it->file_size(error);
            if (error || size == 0 || !passes(fileStart(it->path().string(), 4096))) continue;
            found.push_back({it->path().string(), std::min(size, most)});
        }
    }
    std::sort(found.begin(), found.end(), [](const Candidate& a, const Candidate& b) { return a.path < b.path; });
    return found;
}

// Every step-th candidate from phase on, then from phase + 1 and so on,
// until size bytes are taken: files spread through the whole list.
std::vector<const Candidate*> evenPicks(const std::vector<Candidate>& list, size_t size, size_t phase)
{
    std::vector<const Candidate*> picked;
    size_t total = 0;
    for (const Candidate& c : list) total += c.size;
    if (list.empty() || total < size) return picked;
    size_t step = std::max<size_t>(1, total / size), taken = 0;
    for (size_t round = 0; round < step && taken < size; round++)
        for (size_t i = (phase + round) % step; i < list.size() && taken < size; i += step) {
            picked.push_back(&list[i]);
            taken += list[i].size;
        }
    return picked;
}

GatheredCorpus gather(const std::string& name, const std::vector<const Candidate*>& picked, size_t size)
{
    GatheredCorpus g{{name, {}}};
    for (const Candidate* c : picked) {
        if (g.part.bytes.size() >= size) break;
        std::vector<uint8_t> bytes = fileStart(c->path, c->size);
        g.part.bytes.insert(g.part.bytes.end(), bytes.begin(), bytes.end());
        g.files++;
    }
    if (g.part.bytes.size() < size) return g;
    g.part.bytes.resize(size);
    g.fromMachine = true;
    g.fingerprint = 14695981039346656037ull;  // FNV-1a
    for (uint8_t b : g.part.bytes) g.fingerprint = (g.fingerprint ^ b) * 1099511628211ull;
    return g;
}

// The files of two lists in turns, the next from whichever has given fewer
// bytes so far, so that the kinds stay mixed to the end.
std::vector<const Candidate*> inTurns(const std::vector<const Candidate*>& a, const std::vector<const Candidate*>& b)
{
    std::vector<const Candidate*> mixed;
    size_t i = 0, j = 0, fromA = 0, fromB = 0;
    while (i < a.size() || j < b.size()) {
        bool takeA = j == b.size() || (i < a.size() && fromA <= fromB);
        const Candidate* c = takeA ? a[i++] : b[j++];
        (takeA ? fromA : fromB) += c->size;
        mixed.push_back(c);
    }
    return mixed;
}

}  // namespace

std::vector<GatheredCorpus> gatherCorpus(size_t size)
{
    std::vector<Candidate> texts = candidates({"/usr/include", "/usr/share/doc"}, looksLikeText, SIZE_MAX);
    std::vector<Candidate> programs =
        candidates({"/usr/bin", "/usr/sbin", "/usr/lib/x86_64-linux-gnu"}, looksLikeElf, 1 << 20);
    std::vector<GatheredCorpus> kinds = {
        gather("text", evenPicks(texts, size, 0), size),
        gather("binary", evenPicks(programs, size, 0), size),
        gather("mixed", inTurns(evenPicks(texts, size / 2, 1), evenPicks(programs, size / 2, 1)), size),
    };
    for (GatheredCorpus& k : kinds)
        if (!k.fromMachine) k.part.bytes = k.part.name == "text" ? text(size) : code(size), k.files = 0;
    return kinds;
}
