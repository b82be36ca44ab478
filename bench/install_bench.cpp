// A whole installation beside tar -x of the same files in the same run, and
// the installer's peak memory as its package grows. The package is a
// directory package built by vpack: many small members in the data stream
// and a few large ones as files of their own, all plain, so that both tools
// write the same bytes. vinstall runs headless with --no-delay; the times
// are the best of several runs, the two tools taking turns.
//
//   install_bench [SMALL FILES] [RUNS]     defaults: 2000 and 3
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "child_run.h"
#include "corpus.h"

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

// Sizes from 64 bytes to 16 KB, spread evenly on a log scale, so that most
// members are a few KB as in an application's data files.
size_t smallSize(size_t i)
{
    double f = (double)((i * 2654435761u) % 1000) / 1000.0;
    return (size_t)(64.0 * std::pow(256.0, f));
}

struct Package {
    fs::path in, built, tarFile;
    size_t members = 0;
    uint64_t bytes = 0;
};

// `small` files in 20 directories and `large` files of largeSize bytes
// under in/files, their manifest, the package vpack builds from it, and a
// tar of the same files.
Package makePackage(const fs::path& work, size_t small, size_t large, size_t largeSize)
{
    Package p{work / "in", work / "package", work / "files.tar"};
    fs::remove_all(work);
    fs::create_directories(p.in / "files");
    std::vector<CorpusPart> corpus = makeCorpus(std::max<size_t>(largeSize, 1 << 20));
    std::string manifest = "title \"install benchmark\"\ndestination C:\\BENCH\n";
    auto add = [&](const std::string& dir, const std::string& name, const uint8_t* bytes, size_t size,
                   const char* options) {
        fs::create_directories(p.in / "files" / dir);
        std::ofstream(p.in / "files" / dir / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes), size);
        manifest += "member files/" + dir + "/" + name + " " + dir + "\\" + name + options + "\n";
        p.members++;
        p.bytes += size;
    };
    for (size_t i = 0; i < small; i++) {
        const std::vector<uint8_t>& part = corpus[i % corpus.size()].bytes;
        size_t size = smallSize(i), at = (i * 7919) % (part.size() - size);
        char dir[24], name[32];
        std::snprintf(dir, sizeof dir, "D%02zu", i % 20);
        std::snprintf(name, sizeof name, "F%05zu.DAT", i);
        add(dir, name, part.data() + at, size, "");
    }
    for (size_t i = 0; i < large; i++) {
        char name[32];
        std::snprintf(name, sizeof name, "LARGE%02zu.BIN", i);
        add("BIG", name, corpus[i % corpus.size()].bytes.data(), largeSize, " separate");
    }
    std::ofstream(p.in / "bench.manifest") << manifest;
    run(std::string(VPACK_BINARY) + " build '" + (p.in / "bench.manifest").string() + "' -o '" + p.built.string() +
        "' --installer " + VINSTALL_BINARY + " >/dev/null");
    run("tar -cf '" + p.tarFile.string() + "' -C '" + p.in.string() + "' files");
    return p;
}

Usage installWithVinstall(const Package& p, const fs::path& dest, bool trackPeak = false)
{
    freshDirectory(dest);
    return runChild("install_bench", {VINSTALL_BINARY, "--headless", "--no-delay", "--drive", "A=" + p.built.string(), "--drive",
                     "C=" + dest.string(), "--keys", "2xxxx"},
                    trackPeak);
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

}  // namespace

int main(int argc, char** argv)
{
    size_t small = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 2000;
    int runs = argc > 2 ? std::atoi(argv[2]) : 3;
    const size_t large = 4, largeSize = 16 << 20;
    fs::path work = fs::temp_directory_path() / ("install-bench-" + std::to_string(getpid()));

    // Speed: one package, both tools in turns, the fastest run of each.
    Package p = makePackage(work / "speed", small, large, largeSize);
    installWithVinstall(p, work / "vinstall-out");
    expectSameFiles(work / "vinstall-out" / "BENCH", p.in / "files");
    double vinstallBest = 1e30, tarBest = 1e30;
    for (int round = 0; round < runs; round++) {
        tarBest = std::min(tarBest, extractWithTar(p, work / "tar-out").seconds);
        vinstallBest = std::min(vinstallBest, installWithVinstall(p, work / "vinstall-out").seconds);
    }
    double mb = p.bytes / 1048576.0;
    std::printf("package: %zu small members (64 B to 16 KB) in the data stream, %zu separate files of %zu MB;\n", small,
                large, largeSize >> 20);
    std::printf("%zu members, %.1f MB; best of %d runs\n\n", p.members, mb, runs);
    std::printf("%-34s %9s %9s %10s\n", "", "seconds", "MB/s", "vs tar -x");
    std::printf("%-34s %9.3f %9.1f %10.2f\n", "tar -x", tarBest, mb / tarBest, 1.0);
    std::printf("%-34s %9.3f %9.1f %10.2f\n", "vinstall --headless --no-delay", vinstallBest, mb / vinstallBest,
                tarBest / vinstallBest);
    fs::remove_all(work / "speed");

    // Memory: packages growing sixteenfold in members and in bytes.
    std::printf("\npeak memory (VmHWM; a program that does nothing: %ld KB)\n", runChild("install_bench", {"true"}, true).peakKb);
    std::printf("%10s %9s %13s %11s\n", "package MB", "members", "vinstall KB", "tar -x KB");
    for (size_t scale : {1, 4, 16}) {
        Package g = makePackage(work / "grow", 250 * scale, scale, 8 << 20);
        Usage v = installWithVinstall(g, work / "vinstall-out", true);
        expectSameFiles(work / "vinstall-out" / "BENCH", g.in / "files");
        Usage t = extractWithTar(g, work / "tar-out", true);
        std::printf("%10.1f %9zu %13ld %11ld\n", g.bytes / 1048576.0, g.members, v.peakKb, t.peakKb);
    }
    fs::remove_all(work);
    return 0;
}
