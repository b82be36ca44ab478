// vpack build and extract throughput beside tar on the same files in the
// same run, and vpack's compression beside gzip -6, on a corpus of 52 MB
// (text, machine code, random bytes and records, in files of 1 MB).
// Every figure is the best of several runs, the tools taken in turns so
// that a noisy machine moves them alike; the ratios are what to compare.
//
//   vpack_bench [MB PER PART] [RUNS]     defaults: 13 (four parts, 52 MB) and 3
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "corpus.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

void run(const std::string& command)
{
    int status = std::system(command.c_str());
    if (status != 0) {
        std::fprintf(stderr, "vpack_bench: failed (%d): %s\n", status, command.c_str());
        std::exit(1);
    }
}

double timed(const std::function<void()>& prepare, const std::string& command)
{
    prepare();
    auto start = Clock::now();
    run(command);
    return std::chrono::duration<double>(Clock::now() - start).count();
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

}  // namespace

int main(int argc, char** argv)
{
    size_t partMb = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 13;
    int runs = argc > 2 ? std::atoi(argv[2]) : 3;
    fs::path work = fs::temp_directory_path() / ("vpack-bench-" + std::to_string(getpid()));
    fs::path in = work / "in";
    fs::create_directories(in);

    // The corpus as files of 1 MB, and two manifests over them.
    std::string plain = "title \"vpack benchmark\"\ndestination C:\\BENCH\n", packed = plain;
    uint64_t corpus = 0;
    for (const CorpusPart& part : makeCorpus(partMb << 20)) {
        for (size_t at = 0, n = 0; at < part.bytes.size(); at += 1 << 20, n++) {
            std::string name = part.name + std::to_string(n) + ".bin";
            size_t size = std::min<size_t>(1 << 20, part.bytes.size() - at);
            std::ofstream(in / name, std::ios::binary).write(reinterpret_cast<const char*>(part.bytes.data() + at), size);
            plain += "member " + name + " " + name + "\n";
            packed += "member " + name + " " + name + " compressed\n";
            corpus += size;
        }
    }
    std::ofstream(in / "plain.manifest") << plain;
    std::ofstream(in / "packed.manifest") << packed;

    const std::string vpack = std::string(VPACK_BINARY) + " ";
    const std::string installer = std::string(" --installer ") + VINSTALL_BINARY;
    auto clear = [&](const char* name) { return [&work, name] { fs::remove_all(work / name); }; };
    auto filesOf = [&](const char* manifest) {
        std::string list;
        std::ifstream m(in / manifest);
        for (std::string word; m >> word;)
            if (word == "member") m >> word, list += " " + word, m >> word;
        return list;
    };
    const std::string files = filesOf("plain.manifest");

    // One run of each tool per round, in turns; the fastest round counts.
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
        {"tar -x", clear("tar-out"),
         "mkdir " + quote(work / "tar-out") + " && tar -xf " + quote(work / "corpus.tar") + " -C " + quote(work / "tar-out")},
        {"vpack extract, plain members", clear("plain-out"),
         vpack + "extract " + quote(work / "plain") + " " + quote(work / "plain-out") + " >/dev/null"},
        {"vpack extract, compressed members", clear("vpack-out"),
         vpack + "extract " + quote(work / "packed") + " " + quote(work / "vpack-out") + " >/dev/null"},
        {"tar -c | gzip -6", [] {}, "tar -cf - -C " + quote(in) + files + " | gzip -6 > " + quote(work / "corpus.tar.gz")},
    };
    for (int round = 0; round < runs; round++)
        for (Step& step : steps) step.seconds = std::min(step.seconds, timed(step.prepare, step.command));

    double mb = corpus / 1048576.0;
    auto rate = [&](int i) { return mb / steps[i].seconds; };
    std::printf("corpus: %.1f MB in %d files of 1 MB (text, code, random bytes, records); best of %d runs\n\n", mb,
                (int)(corpus >> 20), runs);
    std::printf("%-36s %9s %9s\n", "", "MB/s", "vs tar");
    const int baseline[] = {0, 0, 0, 3, 3, 3};
    for (int i = 0; i < 6; i++)
        std::printf("%-36s %9.1f %9.2f\n", steps[i].name, rate(i), rate(i) / rate(baseline[i]));

    uint64_t installerSize = fs::file_size(VINSTALL_BINARY);
    uint64_t packedSize = treeSize(work / "packed") - installerSize;
    uint64_t gzipSize = fs::file_size(work / "corpus.tar.gz");
    std::printf("\ncompressed size (for reference)      %% of corpus     MB/s\n");
    std::printf("%-36s %11.1f %8.1f\n", "vpack, compressed members", 100.0 * packedSize / corpus, rate(2));
    std::printf("%-36s %11.1f %8.1f\n", "gzip -6 (of the tar)", 100.0 * gzipSize / corpus, rate(6));
    fs::remove_all(work);
    return 0;
}
