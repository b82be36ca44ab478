// vpack beside tar on the same files in the same run: build beside tar -c
// and gzip -6 on a corpus of 52 MB (text, machine code, random bytes and
// records, in files of 1 MB); build on one core and on every core, beside
// gzip -6, of the install benchmark's 300 files with every member
// compressed; extract beside tar -x on three packages (300 plain members
// of 50 MB in all, the same with 60% of the members compressed, 2000
// plain members of 1 to 4 KB); and the peak memory of extract for
// packages of 5, 50 and 200 MB, and of build and convert in every form.
// Every time is the best of several runs, the tools taken in turns so
// that a noisy machine moves them alike; the ratios are what to compare.
//
//   vpack_bench [MB PER PART] [RUNS] [build] [cores] [extract] [memory]
//       defaults: 13 (four parts, 52 MB for build), 3 runs, every section;
//       with VPACK_BEFORE=BINARY in the environment, extract times that
//       vpack too, in the same rounds (before/tar)
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "child_run.h"
#include "corpus.h"

namespace fs = std::filesystem;

namespace {

const char* const Me = "vpack_bench";

void run(const std::string& command)
{
    int status = std::system(command.c_str());
    if (status != 0) {
        std::fprintf(stderr, "vpack_bench: failed (%d): %s\n", status, command.c_str());
        std::exit(1);
    }
}

uint64_t treeSize(const fs::path& dir)
{
    if (fs::is_regular_file(dir)) return fs::file_size(dir);
    uint64_t size = 0;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        if (entry.is_regular_file()) size += entry.file_size();
    return size;
}

std::string quote(const fs::path& p)
{
    return "'" + p.string() + "'";
}

void freshDirectory(const fs::path& dir)
{
    fs::remove_all(dir);
    fs::create_directories(dir);
}

// The build section: the corpus as files of 1 MB, built with plain and with
// compressed members, beside tar -c and gzip -6.
void benchBuild(const fs::path& work, size_t partMb, int runs)
{
    fs::path in = work / "in";
    fs::create_directories(in);
    std::string plain = "title \"vpack benchmark\"\ndestination C:\\BENCH\n", packed = plain, files;
    uint64_t corpus = 0;
    for (const CorpusPart& part : makeCorpus(partMb << 20)) {
        for (size_t at = 0, n = 0; at < part.bytes.size(); at += 1 << 20, n++) {
            // An 8.3 name, of which vpack build says nothing.
            std::string name = part.name.substr(0, 4) + std::to_string(n) + ".bin";
            size_t size = std::min<size_t>(1 << 20, part.bytes.size() - at);
            std::ofstream(in / name, std::ios::binary).write(reinterpret_cast<const char*>(part.bytes.data() + at), size);
            plain += "member " + name + " " + name + "\n";
            packed += "member " + name + " " + name + " compressed mode=O\n";
            files += " " + name;
            corpus += size;
        }
    }
    std::ofstream(in / "plain.manifest") << plain;
    std::ofstream(in / "packed.manifest") << packed;

    const std::string vpack = std::string(VPACK_BINARY) + " ";
    const std::string installer = std::string(" --installer ") + VINSTALL_BINARY;
    auto clear = [&](const char* name) { return [&work, name] { fs::remove_all(work / name); }; };
    struct Step {
        const char* name;
        std::function<void()> prepare;
        std::string command;
        double seconds = 1e30;
    };
    std::vector<Step> steps = {
        {"tar -c", [] {}, "tar -cf " + quote(work / "corpus.tar") + " -C " + quote(in) + files},
        {"vpack build, plain members", clear("plain"),
         vpack + "build " + quote(in / "plain.manifest") + " -o " + quote(work / "plain") + installer + " >/dev/null"},
        {"vpack build, compressed members", clear("packed"),
         vpack + "build " + quote(in / "packed.manifest") + " -o " + quote(work / "packed") + installer + " >/dev/null"},
        {"tar -c | gzip -6", [] {}, "tar -cf - -C " + quote(in) + files + " | gzip -6 > " + quote(work / "corpus.tar.gz")},
    };
    for (int round = 0; round < runs; round++)
        for (Step& step : steps) {
            step.prepare();
            step.seconds = std::min(step.seconds, runChild(Me, {"sh", "-c", step.command}, false).seconds);
        }

    double mb = corpus / 1048576.0;
    auto rate = [&](int i) { return mb / steps[i].seconds; };
    std::printf("build: %.1f MB in %d files of 1 MB (text, code, random bytes, records); best of %d runs\n\n", mb,
                (int)(corpus >> 20), runs);
    std::printf("%-36s %9s %9s\n", "", "MB/s", "vs tar -c");
    for (int i = 0; i < 3; i++) std::printf("%-36s %9.1f %9.2f\n", steps[i].name, rate(i), rate(i) / rate(0));

    uint64_t installerSize = fs::file_size(VINSTALL_BINARY);
    uint64_t packedSize = treeSize(work / "packed") - installerSize;
    uint64_t gzipSize = fs::file_size(work / "corpus.tar.gz");
    std::printf("\ncompressed size (for reference)      %% of corpus     MB/s\n");
    std::printf("%-36s %11.1f %8.1f\n", "vpack, compressed members", 100.0 * packedSize / corpus, rate(2));
    std::printf("%-36s %11.1f %8.1f\n\n", "gzip -6 (of the tar)", 100.0 * gzipSize / corpus, rate(3));
}

// A directory package built by vpack from files under in/files, and a tar
// of the same files.
struct Package {
    fs::path in, built, tarFile;
    size_t members = 0;
    uint64_t bytes = 0;
};

// count members of sizes from low to high bytes (spread evenly by a hash),
// cut from the corpus, in 10 directories; every member whose number is
// below compressedPercent modulo 100 compressed.
Package makePackage(const fs::path& dir, const std::vector<CorpusPart>& corpus, size_t count, size_t low, size_t high,
                    unsigned compressedPercent)
{
    Package p{dir / "in", dir / "package", dir / "files.tar"};
    fs::remove_all(dir);
    std::string manifest = "title \"extract benchmark\"\ndestination C:\\BENCH\n";
    for (size_t i = 0; i < count; i++) {
        const std::vector<uint8_t>& part = corpus[i % corpus.size()].bytes;
        size_t size = low + (size_t)((i * 2654435761u) % 1000) * (high - low) / 999;
        size_t at = (i * 7919 * 4099) % (part.size() - size);
        char sub[16], name[32];
        std::snprintf(sub, sizeof sub, "D%02zu", i % 10);
        std::snprintf(name, sizeof name, "F%05zu.DAT", i);
        fs::create_directories(p.in / "files" / sub);
        std::ofstream(p.in / "files" / sub / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(part.data() + at), size);
        manifest += std::string("member files/") + sub + "/" + name + " " + sub + "\\" + name +
                    ((i * 37) % 100 < compressedPercent ? " compressed mode=O" : "") + "\n";
        p.members++;
        p.bytes += size;
    }
    std::ofstream(p.in / "bench.manifest") << manifest;
    run(std::string(VPACK_BINARY) + " build " + quote(p.in / "bench.manifest") + " -o " + quote(p.built) +
        " --installer " + VINSTALL_BINARY + " >/dev/null");
    run("tar -cf " + quote(p.tarFile) + " -C " + quote(p.in / "files") + " .");
    return p;
}

Usage extractWithVpack(const Package& p, const fs::path& dest, bool trackPeak = false, const char* vpack = VPACK_BINARY)
{
    freshDirectory(dest);
    return runChild(Me, {vpack, "extract", p.built.string(), dest.string()}, trackPeak);
}

Usage extractWithTar(const Package& p, const fs::path& dest, bool trackPeak = false)
{
    freshDirectory(dest);
    return runChild(Me, {"tar", "-xf", p.tarFile.string(), "-C", dest.string()}, trackPeak);
}

// The extracted tree holds the package's files, byte for byte: a benchmark
// of an extract that went wrong would measure nothing.
void expectSameFiles(const fs::path& extracted, const fs::path& original)
{
    size_t count = 0;
    for (const auto& entry : fs::recursive_directory_iterator(original)) {
        if (!entry.is_regular_file()) continue;
        fs::path copy = extracted / fs::relative(entry.path(), original);
        std::ifstream a(entry.path(), std::ios::binary), b(copy, std::ios::binary);
        if (!std::equal(std::istreambuf_iterator<char>(a), {}, std::istreambuf_iterator<char>(b), {})) {
            std::fprintf(stderr, "vpack_bench: %s was not extracted as it is\n", copy.c_str());
            std::exit(1);
        }
        count++;
    }
    size_t found = 0;
    for (const auto& entry : fs::recursive_directory_iterator(extracted)) found += entry.is_regular_file();
    if (found != count) {
        std::fprintf(stderr, "vpack_bench: %zu files extracted, %zu in the package\n", found, count);
        std::exit(1);
    }
}

void benchExtract(const fs::path& work, const std::vector<CorpusPart>& corpus, int runs)
{
    struct Case {
        const char* name;
        Package package;
        double tar = 1e30, vpack = 1e30, other = 1e30;
    };
    // Another vpack, an earlier build say, timed in the same rounds.
    const char* other = std::getenv("VPACK_BEFORE");
    const size_t mb = 1 << 20, average = 50 * mb / 300;
    std::vector<Case> cases = {
        {"300 plain members, 50 MB", makePackage(work / "plain", corpus, 300, average / 4, average * 7 / 4, 0)},
        {"the same, 60% compressed", makePackage(work / "mixed", corpus, 300, average / 4, average * 7 / 4, 60)},
        {"2000 plain members of 1-4 KB", makePackage(work / "small", corpus, 2000, 1024, 4096, 0)},
    };
    for (const Case& c : cases) {
        extractWithVpack(c.package, work / "out");
        expectSameFiles(work / "out", c.package.in / "files");
    }
    for (int round = 0; round < runs; round++)
        for (Case& c : cases) {
            c.tar = std::min(c.tar, extractWithTar(c.package, work / "out").seconds);
            c.vpack = std::min(c.vpack, extractWithVpack(c.package, work / "out").seconds);
            if (other) c.other = std::min(c.other, extractWithVpack(c.package, work / "out", false, other).seconds);
        }
    std::printf("extract into an empty directory, beside tar -xf of the same files; best of %d runs\n\n", runs);
    std::printf("%-30s %8s %8s %10s %10s %10s", "package", "MB", "members", "tar -x s", "vpack s", "vpack/tar");
    std::printf(other ? " %10s\n" : "\n", "before/tar");
    for (const Case& c : cases) {
        std::printf("%-30s %8.1f %8zu %10.4f %10.4f %10.2f", c.name, c.package.bytes / 1048576.0, c.package.members,
                    c.tar, c.vpack, c.vpack / c.tar);
        if (other) std::printf(" %10.2f", c.other / c.tar);
        std::printf("\n");
    }
    std::printf("\n");
    for (const Case& c : cases) fs::remove_all(c.package.in.parent_path());
}

void benchMemory(const fs::path& work, const std::vector<CorpusPart>& corpus)
{
    std::printf("peak memory of extract (VmHWM; a program that does nothing: %ld KB), 300 members, 60%% compressed\n",
                runChild(Me, {"true"}, true).peakKb);
    std::printf("%10s %9s %12s %11s\n", "package MB", "members", "vpack KB", "tar -x KB");
    for (size_t size : {5, 50, 200}) {
        size_t average = (size << 20) / 300;
        Package p = makePackage(work / "grow", corpus, 300, average / 4, average * 7 / 4, 60);
        Usage v = extractWithVpack(p, work / "out", true);
        expectSameFiles(work / "out", p.in / "files");
        Usage t = extractWithTar(p, work / "out", true);
        std::printf("%10.1f %9zu %12ld %11ld\n", p.bytes / 1048576.0, p.members, v.peakKb, t.peakKb);
        fs::remove_all(work / "grow");
    }
}

// The 300 member files of 50 MB that install_bench installs (sizes from
// 16 KB to 640 KB on a log scale, cut from the corpus, in 10 directories),
// made as it makes them, under dir/files; the manifest's member lines,
// each with options.
std::string installBenchFiles(const fs::path& dir, const std::vector<CorpusPart>& corpus, const std::string& options)
{
    std::string members;
    const double smallest = 16 << 10, scale = std::log((640 << 10) / smallest);
    for (size_t i = 0; i < 300; i++) {
        const std::vector<uint8_t>& part = corpus[i % corpus.size()].bytes;
        size_t size = (size_t)(smallest * std::exp(scale * (double)((i * 2654435761u) % 1000) / 1000.0));
        size_t at = (i * 7919) % (part.size() - size);
        char sub[16], name[32];
        std::snprintf(sub, sizeof sub, "D%02zu", i % 10);
        std::snprintf(name, sizeof name, "F%05zu.DAT", i);
        fs::create_directories(dir / "files" / sub);
        std::ofstream(dir / "files" / sub / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(part.data() + at), (std::streamsize)size);
        members += std::string("member files/") + sub + "/" + name + " " + sub + "\\" + name + options + "\n";
    }
    return members;
}

std::string manifestHead(const char* title)
{
    return std::string("title \"") + title + "\"\ndestination C:\\BENCH\n";
}

// The cores section: the install benchmark's 300 files, every member
// compressed, built by one worker and by the default (one per online
// processor) in turns, beside tar -c | gzip -6 of the same files; then the
// same with one member of 16 MB more, and that member alone.
void benchCores(const fs::path& work, const std::vector<CorpusPart>& corpus, int runs)
{
    const fs::path in = work / "cores";
    fs::remove_all(in);
    std::string members = installBenchFiles(in, corpus, " compressed mode=O");
    std::ofstream(in / "all.manifest") << manifestHead("cores benchmark") << members;
    // One large member: the corpus's four parts end to end.
    {
        std::ofstream large(in / "LARGE.DAT", std::ios::binary);
        for (const CorpusPart& part : corpus)
            large.write(reinterpret_cast<const char*>(part.bytes.data()), (std::streamsize)part.bytes.size());
    }
    const std::string largeLine = "member LARGE.DAT LARGE.DAT compressed\n";
    std::ofstream(in / "large.manifest") << manifestHead("cores benchmark") << members << largeLine;
    std::ofstream(in / "alone.manifest") << manifestHead("cores benchmark") << largeLine;
    uint64_t bytes = treeSize(in / "files");

    auto build = [&](const char* manifest, const char* jobs) {
        return std::string(VPACK_BINARY) + " build " + quote(in / manifest) + " -o " + quote(work / "cores-out") +
               " --installer " + VINSTALL_BINARY + jobs + " >/dev/null";
    };
    struct Step {
        const char* name;
        std::string command;
        double seconds = 1e30;
    };
    std::vector<Step> steps = {
        {"vpack build -j 1", build("all.manifest", " -j 1")},
        {"vpack build (default)", build("all.manifest", "")},
        {"tar -c | gzip -6", "tar -cf - -C " + quote(in) + " files | gzip -6 > " + quote(work / "cores.tgz")},
        {"the same and one member of 16 MB", build("large.manifest", "")},
        {"that member alone", build("alone.manifest", "")},
    };
    for (int round = 0; round < runs; round++)
        for (Step& step : steps) {
            fs::remove_all(work / "cores-out");
            step.seconds = std::min(step.seconds, runChild(Me, {"sh", "-c", step.command}, false).seconds);
        }
    const int cores = (int)sysconf(_SC_NPROCESSORS_ONLN);
    std::printf("cores: the install benchmark's 300 files, %.1f MB, every member compressed; %d online processors; "
                "best of %d runs\n\n",
                bytes / 1048576.0, cores, runs);
    std::printf("%-36s %9s %9s %10s\n", "", "s", "MB/s", "vs -j 1");
    for (size_t i = 0; i < 3; i++)
        std::printf("%-36s %9.3f %9.1f %10.2f\n", steps[i].name, steps[i].seconds, bytes / 1048576.0 / steps[i].seconds,
                    steps[0].seconds / steps[i].seconds);
    std::printf("default vs -j 1: %.2f times faster (asked: at least min(0.6 x %d, 6) = %.1f); vs gzip -6: %.2f\n\n",
                steps[0].seconds / steps[1].seconds, cores, std::min(0.6 * cores, 6.0), steps[2].seconds / steps[1].seconds);
    std::printf("%-36s %9.3f\n%-36s %9.3f\n\n", steps[3].name, steps[3].seconds, steps[4].name, steps[4].seconds);
    fs::remove_all(in);
    fs::remove_all(work / "cores-out");
}

// Peak memory of build in every form, and of convert, for 50 and 200 MB
// of plain members, and of the default build of the cores section's
// compressed members.
void benchBuildMemory(const fs::path& work, const std::vector<CorpusPart>& corpus)
{
    const std::string vpack = VPACK_BINARY, installer = VINSTALL_BINARY;
    auto peak = [&](const std::vector<std::string>& argv) {
        fs::remove_all(work / "mem-out");
        return runChild(Me, argv, true).peakKb;
    };
    const struct {
        const char* name;
        std::vector<std::string> options;
    } forms[] = {
        {"directory package", {}},
        {"floppy set of 1.44M", {"--floppy", "1.44M"}},
        {"disk images of 1.44M", {"--floppy", "1.44M", "--images"}},
        {"self-extracting file", {"--self-extracting"}},
    };
    std::printf("\npeak memory of build (VmHWM), 300 plain members\n");
    std::printf("%-36s %12s %12s\n", "", "50 MB KB", "200 MB KB");
    std::vector<fs::path> manifests;
    for (size_t size : {50, 200}) {
        const fs::path dir = work / ("mem" + std::to_string(size));
        Package p = makePackage(dir, corpus, 300, (size << 20) / 1200, (size << 20) * 7 / 1200, 0);
        manifests.push_back(p.in / "bench.manifest");
    }
    auto row = [&](const char* name, const std::function<std::vector<std::string>(const fs::path&)>& argv) {
        std::printf("%-36s", name);
        for (const fs::path& manifest : manifests) std::printf(" %12ld", peak(argv(manifest)));
        std::printf("\n");
    };
    for (const auto& form : forms)
        row(form.name, [&](const fs::path& manifest) {
            std::vector<std::string> argv{vpack, "build", manifest.string(), "-o", (work / "mem-out").string(),
                                          "--installer", installer};
            argv.insert(argv.end(), form.options.begin(), form.options.end());
            return argv;
        });
    row("self-extracting file, -o -", [&](const fs::path& manifest) {
        return std::vector<std::string>{vpack, "--quiet", "build", manifest.string(), "-o", "-", "--self-extracting",
                                        "--installer", installer};
    });
    for (const fs::path& manifest : manifests)
        run(vpack + " build " + quote(manifest) + " -o " + quote(manifest.parent_path() / "setup") +
            " --self-extracting --installer " + installer + " >/dev/null");
    row("convert of the self-extracting file", [&](const fs::path& manifest) {
        return std::vector<std::string>{vpack, "convert", (manifest.parent_path() / "setup").string(), "-o",
                                        (work / "mem-out").string(), "--installer", installer};
    });
    for (const fs::path& manifest : manifests) fs::remove_all(manifest.parent_path().parent_path());

    const fs::path in = work / "mem-coded";
    std::string members = installBenchFiles(in, corpus, " compressed mode=O");
    std::ofstream(in / "coded.manifest") << manifestHead("memory benchmark") << members;
    std::printf("%-36s %12ld %12s\n\n", "the cores section's build (default)",
                peak({vpack, "build", (in / "coded.manifest").string(), "-o", (work / "mem-out").string(), "--installer",
                      installer}),
                "");
    fs::remove_all(in);
    fs::remove_all(work / "mem-out");
}

}  // namespace

int main(int argc, char** argv)
{
    size_t partMb = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 13;
    int runs = argc > 2 ? std::atoi(argv[2]) : 3;
    std::set<std::string> sections(argv + std::min(argc, 3), argv + argc);
    if (sections.empty()) sections = {"build", "cores", "extract", "memory"};
    fs::path work = fs::temp_directory_path() / ("vpack-bench-" + std::to_string(getpid()));
    fs::create_directories(work);
    if (sections.count("build")) benchBuild(work / "build", partMb, runs);
    if (sections.count("cores") || sections.count("extract") || sections.count("memory")) {
        std::vector<CorpusPart> corpus = makeCorpus(4 << 20);  // members are slices of it
        if (sections.count("cores")) benchCores(work, corpus, runs);
        if (sections.count("extract")) benchExtract(work, corpus, runs);
        if (sections.count("memory")) {
            benchMemory(work, corpus);
            benchBuildMemory(work, corpus);
        }
    }
    fs::remove_all(work);
    return 0;
}
