// Whole installations beside tar -x of the same files in the same run, and
// the installer's peak memory as its package grows. Each package is a
// directory package built by vpack; both vinstall (headless, --no-delay)
// and vpack extract install it into an empty directory, and tar -xf
// extracts a tar of the same files. The times are the best of several
// runs, the tools taking turns; the ratios are time / tar's time. A
// package with compressed members is also timed against expanding their
// streams into a file (the installer's decoder, in this process) plus
// tar -x.
//
//   install_bench [RUNS] [--quick]     defaults: 5 runs; --quick skips the
//                                      50 000-member package and the memory table
//   INSTALL_BENCH_VINSTALL=PROGRAM INSTALL_BENCH_VPACK=PROGRAM install_bench ...
//                                      times other builds of the two
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "child_run.h"
#include "corpus.h"
#include "lzhuf/lzhuf_encoder.h"
#include "lzhuf/lzhuf_expand.h"

namespace fs = std::filesystem;

namespace {

void run(const std::string& command)
{
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "install_bench: failed: %s\n", command.c_str());
        std::exit(1);
    }
}

void freshDirectory(const fs::path& dir)
{
    fs::remove_all(dir);
    fs::create_directories(dir);
}

// The programs timed: these builds, or others named by INSTALL_BENCH_VINSTALL
// and INSTALL_BENCH_VPACK (an earlier build, for a table of before and
// after). Packages are always made by this build's vpack.
std::string installer()
{
    const char* other = std::getenv("INSTALL_BENCH_VINSTALL");
    return other && *other ? other : VINSTALL_BINARY;
}

std::string extractor()
{
    const char* other = std::getenv("INSTALL_BENCH_VPACK");
    return other && *other ? other : VPACK_BINARY;
}

// A number in [0, 1) from i, the same on every run.
double spread(size_t i) { return (double)((i * 2654435761u) % 1000) / 1000.0; }

// What a package holds: how many members, how large, in how many
// directories, and which share of them is stored compressed.
struct Shape {
    const char* name;
    size_t members;
    size_t smallest, largest;  // bytes, spread on a log scale
    size_t directories;
    int compressedPercent;
};

struct Package {
    fs::path in, built, tarFile;
    size_t members = 0;
    uint64_t bytes = 0;
    std::vector<std::vector<uint8_t>> streams = {};  // the compressed members' streams, as build stores them
};

// The files of shape under in/files, their manifest, the package vpack
// builds from it (in-stream members), and a tar of the same files.
Package makePackage(const fs::path& work, const Shape& shape, const std::vector<CorpusPart>& corpus)
{
    Package p{work / "in", work / "package", work / "files.tar"};
    fs::remove_all(work);
    fs::create_directories(p.in / "files");
    std::string manifest = "title \"install benchmark\"\ndestination C:\\BENCH\n";
    double scale = std::log((double)shape.largest / (double)shape.smallest);
    for (size_t i = 0; i < shape.members; i++) {
        const std::vector<uint8_t>& part = corpus[i % corpus.size()].bytes;
        size_t size = (size_t)((double)shape.smallest * std::exp(scale * spread(i)));
        size_t at = (i * 7919) % (part.size() - size);
        char dir[24], name[32];
        std::snprintf(dir, sizeof dir, "D%02zu", i % shape.directories);
        std::snprintf(name, sizeof name, "F%05zu.DAT", i);
        fs::create_directories(p.in / "files" / dir);
        std::ofstream(p.in / "files" / dir / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(part.data() + at), (std::streamsize)size);
        bool compressed = (int)(i % 100) < shape.compressedPercent;
        if (compressed) p.streams.push_back(compressLzhuf(part.data() + at, size));
        manifest += "member files/" + std::string(dir) + "/" + name + " " + dir + "\\" + name +
                    (compressed ? " compressed mode=O" : "") + "\n";
        p.members++;
        p.bytes += size;
    }
    std::ofstream(p.in / "bench.manifest") << manifest;
    run(std::string(VPACK_BINARY) + " build '" + (p.in / "bench.manifest").string() + "' -o '" + p.built.string() +
        "' --installer " + VINSTALL_BINARY + " >/dev/null");
    run("tar -cf '" + p.tarFile.string() + "' -C '" + p.in.string() + "' files");
    return p;
}

std::vector<std::string> vinstallCommand(const Package& p, const fs::path& dest)
{
    return {installer(), "--headless", "--no-delay", "--drive", "A=" + p.built.string(), "--drive",
            "C=" + dest.string(), "--keys", "2xxxx"};
}

Usage installWithVinstall(const Package& p, const fs::path& dest, bool trackPeak = false)
{
    freshDirectory(dest);
    return runChild("install_bench", vinstallCommand(p, dest), trackPeak);
}

Usage extractWithVpack(const Package& p, const fs::path& dest)
{
    freshDirectory(dest);
    return runChild("install_bench", {extractor(), "extract", p.built.string(), (dest / "BENCH").string()}, false);
}

Usage extractWithTar(const Package& p, const fs::path& dest, bool trackPeak = false)
{
    freshDirectory(dest);
    return runChild("install_bench", {"tar", "-xf", p.tarFile.string(), "-C", dest.string()}, trackPeak);
}

// The installed tree holds the package's files, byte for byte: a benchmark
// of an installation that went wrong would measure nothing.
void expectSameFiles(const fs::path& installed, const fs::path& original)
{
    size_t count = 0;
    for (const auto& entry : fs::recursive_directory_iterator(original)) {
        if (!entry.is_regular_file()) continue;
        fs::path copy = installed / fs::relative(entry.path(), original);
        std::ifstream a(entry.path(), std::ios::binary), b(copy, std::ios::binary);
        if (!std::equal(std::istreambuf_iterator<char>(a), {}, std::istreambuf_iterator<char>(b), {})) {
            std::fprintf(stderr, "install_bench: %s was not installed as it is\n", copy.c_str());
            std::exit(1);
        }
        count++;
    }
    size_t found = 0;
    for (const auto& entry : fs::recursive_directory_iterator(installed)) found += entry.is_regular_file();
    if (found != count) {
        std::fprintf(stderr, "install_bench: %zu files installed, %zu in the package\n", found, count);
        std::exit(1);
    }
}

// Best wall times of each tool; and for a package with compressed members
// the ratio of a compressed install to its two parts done apart, taken in
// each round, by wall and by processor time (user and system, or this
// thread's for the expansion in the process).
struct Times {
    double tar = 1e30, vinstall = 1e30, vpack = 1e30;
    std::vector<double> apart = {}, apartCpu = {};
};

double threadSeconds()
{
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Expanding every compressed member's stream with the installer's decoder
// into a file, as vpack expand or gunzip would: the work that a compressed
// install adds to what tar -x does. Wall and processor time.
Usage expandStreams(const Package& p, const fs::path& into)
{
    auto start = std::chrono::steady_clock::now();
    double cpu = threadSeconds();
    std::FILE* out = std::fopen(into.c_str(), "wb");
    std::setvbuf(out, nullptr, _IONBF, 0);
    for (const std::vector<uint8_t>& s : p.streams)
        if (expandLzhuf(s.data(), s.size(), [&](const uint8_t* b, size_t n) { return std::fwrite(b, 1, n, out) == n; }) !=
            ExpandStatus::Ok) {
            std::fprintf(stderr, "install_bench: a member's stream does not expand\n");
            std::exit(1);
        }
    std::fclose(out);
    Usage u{std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), -1, threadSeconds() - cpu};
    fs::remove(into);
    return u;
}

Times timePackage(const Package& p, const fs::path& work, int runs)
{
    installWithVinstall(p, work / "vinstall-out");
    expectSameFiles(work / "vinstall-out" / "BENCH", p.in / "files");
    extractWithVpack(p, work / "vpack-out");
    expectSameFiles(work / "vpack-out" / "BENCH", p.in / "files");
    Times best;
    for (int round = 0; round < runs; round++) {
        Usage tar = extractWithTar(p, work / "tar-out"), vinstall = installWithVinstall(p, work / "vinstall-out");
        best.tar = std::min(best.tar, tar.seconds);
        best.vinstall = std::min(best.vinstall, vinstall.seconds);
        best.vpack = std::min(best.vpack, extractWithVpack(p, work / "vpack-out").seconds);
        if (p.streams.empty()) continue;
        Usage expand = expandStreams(p, work / "expanded");
        best.apart.push_back(vinstall.seconds / (expand.seconds + tar.seconds));
        best.apartCpu.push_back(vinstall.processorSeconds / (expand.processorSeconds + tar.processorSeconds));
    }
    return best;
}

// System calls per member of one installation, counted by strace -c;
// -1 when strace is not there.
double systemCallsPerMember(const Package& p, const fs::path& work)
{
    if (std::system("strace -V >/dev/null 2>&1") != 0) return -1;
    fs::path log = work / "strace.txt";
    std::vector<std::string> argv = {"strace", "-c", "-o", log.string()};
    for (const std::string& a : vinstallCommand(p, work / "vinstall-out")) argv.push_back(a);
    freshDirectory(work / "vinstall-out");
    runChild("install_bench", argv, false);
    std::ifstream in(log);
    long total = -1;
    for (std::string line; std::getline(in, line);)
        if (line.find(" total") != std::string::npos) {
            // "100.00    0.01    1   12345    67 total": calls are the fourth figure
            char word[4][32];
            if (std::sscanf(line.c_str(), "%31s %31s %31s %31s", word[0], word[1], word[2], word[3]) == 4)
                total = std::atol(word[3]);
        }
    return total < 0 ? -1 : (double)total / (double)p.members;
}

}  // namespace

int main(int argc, char** argv)
{
    int runs = 5;
    bool quick = false;
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "--quick") == 0) quick = true;
        else runs = std::atoi(argv[i]);
    }
    fs::path work = fs::temp_directory_path() / ("install-bench-" + std::to_string(getpid()));
    std::vector<CorpusPart> corpus = makeCorpus(4 << 20);

    const Shape shapes[] = {
        {"50 MB, 300 plain members", 300, 16 << 10, 640 << 10, 10, 0},
        {"50 MB, 300 members, 60% compressed", 300, 16 << 10, 640 << 10, 10, 60},
        {"2000 members of 1-4 KB", 2000, 1 << 10, 4 << 10, 20, 0},
        {"5000 members of 1-4 KB in one directory", 5000, 1 << 10, 4 << 10, 1, 0},
        {"50000 members of 1-4 KB in one directory", 50000, 1 << 10, 4 << 10, 1, 0},
    };
    std::printf("best of %d runs; each figure is the tool's time / tar -x's time\n\n", runs);
    std::printf("%-44s %8s %7s %9s %9s %9s\n", "package", "MB", "tar s", "vinstall", "vpack", "calls");
    double small5000 = 0;
    for (const Shape& shape : shapes) {
        bool scaling = shape.members == 50000;
        if (scaling && quick) continue;
        Package p = makePackage(work / "speed", shape, corpus);
        Times t = timePackage(p, work, scaling ? std::max(1, runs / 2) : runs);
        double calls = shape.members == 2000 ? systemCallsPerMember(p, work) : 0;
        std::printf("%-44s %8.1f %7.3f %9.2f %9.2f", shape.name, p.bytes / 1048576.0, t.tar, t.vinstall / t.tar,
                    t.vpack / t.tar);
        if (calls > 0) std::printf(" %9.1f", calls);
        std::printf("\n");
        if (!p.streams.empty())
            std::printf("%-44s %8s %7s %9.2f %9s  (processor time: %.2f; medians of the rounds)\n",
                        "  vinstall / (expanding its streams + tar -x)", "", "", median(t.apart), "", median(t.apartCpu));
        if (shape.members == 5000) small5000 = t.vinstall;
        if (scaling && small5000 > 0)
            std::printf("%-44s %8s %7s %9.2f\n", "  vinstall time, 50000 / 5000 members", "", "", t.vinstall / small5000);
        fs::remove_all(work / "speed");
    }
    std::printf("\ncalls: system calls per member of one vinstall run (strace -c)\n");
    if (quick) {
        fs::remove_all(work);
        return 0;
    }

    // Memory: packages growing sixteenfold in members and in bytes.
    std::printf("\npeak memory (VmHWM; a program that does nothing: %ld KB)\n", runChild("install_bench", {"true"}, true).peakKb);
    std::printf("%10s %9s %13s %11s\n", "package MB", "members", "vinstall KB", "tar -x KB");
    for (size_t scale : {1, 4, 16}) {
        Shape grow = {"", 250 * scale, 64, 64 << 10, 20, 0};
        Package g = makePackage(work / "grow", grow, corpus);
        Usage v = installWithVinstall(g, work / "vinstall-out", true);
        expectSameFiles(work / "vinstall-out" / "BENCH", g.in / "files");
        Usage t = extractWithTar(g, work / "tar-out", true);
        std::printf("%10.1f %9zu %13ld %11ld\n", g.bytes / 1048576.0, g.members, v.peakKb, t.peakKb);
    }
    fs::remove_all(work);
    return 0;
}
