// Throughput of the LZHUF decoder and encoder on a generated corpus, beside
// the plain decoder of plain_decoder.cpp, checking every output byte.
// Each figure is the best of several runs, taken in turns, so that the
// ratios hold still on a noisy machine. Then the same as whole processes:
// vpack expand beside plain_expand on the corpus as one file. See README.md.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "corpus.h"
#include "lzhuf/lzhuf_encoder.h"
#include "lzhuf/lzhuf_expand.h"
#include "plain_decoder.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds(const std::function<void()>& run)
{
    auto start = Clock::now();
    run();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::vector<uint8_t> decodeFast(const std::vector<uint8_t>& stream, size_t expected)
{
    std::vector<uint8_t> out;
    out.reserve(expected);
    ExpandStatus status = expandLzhuf(stream.data(), stream.size(), [&](const uint8_t* bytes, size_t n) {
        out.insert(out.end(), bytes, bytes + n);
        return true;
    });
    if (status != ExpandStatus::Ok) out.clear();
    return out;
}

using PlainDecoder = long (*)(std::FILE*, std::FILE*);

std::vector<uint8_t> decodePlain(const std::vector<uint8_t>& stream, size_t expected, PlainDecoder decode = plainDecode)
{
    std::vector<uint8_t> out(expected + 1);
    std::FILE* in = fmemopen(const_cast<uint8_t*>(stream.data()), stream.size(), "rb");
    std::FILE* to = fmemopen(out.data(), out.size(), "wb");
    std::setvbuf(to, nullptr, _IOFBF, 1 << 16);
    long n = decode(in, to);
    std::fclose(in);
    std::fclose(to);
    out.resize((size_t)n);
    return out;
}

struct Part {
    CorpusPart data;
    std::vector<uint8_t> stream, greedy, lazy;
    double encode = 1e9, plain = 1e9, plainLean = 1e9, decoder = 1e9;
};

double megabytesPerSecond(size_t bytes, double s) { return (double)bytes / 1e6 / s; }

extern "C" char** environ;

// One run of program with args, wall time from the spawn to its exit.
double runProcess(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    auto start = Clock::now();
    pid_t pid;
    int status = -1;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0 || waitpid(pid, &status, 0) != pid ||
        status != 0) {
        std::fprintf(stderr, "lzhuf_bench: %s failed (status %d)\n", argv[0], status);
        std::exit(1);
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::vector<uint8_t> fileBytes(const std::filesystem::path& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

[[noreturn]] void mismatch(const std::string& what, const std::string& part)
{
    std::fprintf(stderr, "lzhuf_bench: %s output differs from the input on %s\n", what.c_str(), part.c_str());
    std::exit(1);
}

}  // namespace

int main(int argc, char** argv)
{
    size_t partSize = 4u << 20;
    int runs = 5;
    std::string only;  // "decoder", "plain" or "encoder": one pass of that alone, for callgrind
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (a == "--part-size" && i + 1 < argc) partSize = std::strtoul(argv[++i], nullptr, 10);
        else if (a == "--runs" && i + 1 < argc) runs = std::atoi(argv[++i]);
        else if (a == "--only" && i + 1 < argc) only = argv[++i];
        else {
            std::fprintf(stderr, "usage: lzhuf_bench [--part-size BYTES] [--runs N] [--only decoder|plain|encoder]\n");
            return 2;
        }
    }

    std::vector<Part> parts;
    for (CorpusPart& c : makeCorpus(partSize)) parts.push_back({std::move(c), {}, {}, {}});
    if (only == "encoder") {
        for (Part& p : parts) compressLzhuf(p.data.bytes.data(), p.data.bytes.size());
        return 0;
    }
    for (Part& p : parts) {
        const std::vector<uint8_t>& in = p.data.bytes;
        for (int r = 0; r < (only.empty() ? 2 : 1); r++)
            p.encode = std::min(p.encode, seconds([&] { p.stream = compressLzhuf(in.data(), in.size()); }));
        if (only.empty()) p.greedy = compressLzhuf(in.data(), in.size(), LzhufParse::Greedy);
        if (only.empty()) p.lazy = compressLzhuf(in.data(), in.size(), LzhufParse::Lazy);
    }
    if (!only.empty()) {
        for (Part& p : parts) {
            std::vector<uint8_t> out = only == "plain" ? decodePlain(p.stream, p.data.bytes.size())
                                                       : decodeFast(p.stream, p.data.bytes.size());
            if (out != p.data.bytes) mismatch(only, p.data.name);
        }
        return 0;
    }

    for (Part& p : parts) {
        if (decodeFast(p.greedy, p.data.bytes.size()) != p.data.bytes) mismatch("greedy stream", p.data.name);
        if (decodeFast(p.lazy, p.data.bytes.size()) != p.data.bytes) mismatch("lazy stream", p.data.name);
    }
    for (int r = 0; r < runs; r++) {
        for (Part& p : parts) {
            std::vector<uint8_t> out;
            p.plain = std::min(p.plain, seconds([&] { out = decodePlain(p.stream, p.data.bytes.size()); }));
            if (out != p.data.bytes) mismatch("plain decoder", p.data.name);
            p.plainLean = std::min(p.plainLean, seconds([&] {
                out = decodePlain(p.stream, p.data.bytes.size(), plainDecodeLean);
            }));
            if (out != p.data.bytes) mismatch("plain decoder (installer's flags)", p.data.name);
            p.decoder = std::min(p.decoder, seconds([&] { out = decodeFast(p.stream, p.data.bytes.size()); }));
            if (out != p.data.bytes) mismatch("decoder", p.data.name);
        }
    }

    std::printf("LZHUF on %zu MiB (%d runs, best of each; MB/s of expanded data)\n\n",
                parts.size() * partSize >> 20, runs);
    std::printf("%-8s %10s %8s %8s %8s %9s %9s %9s %9s %8s %8s\n", "part", "bytes", "ratio", "lazy", "greedy",
                "encode", "plain", "plain-Os", "decoder", "speed-up", "same-Os");
    size_t total = 0, packed = 0, packedLazy = 0, packedGreedy = 0;
    double encode = 0, plain = 0, plainLean = 0, decoder = 0;
    auto row = [](const char* name, size_t n, size_t packed, size_t lazy, size_t greedy, double encode, double plain,
                  double plainLean, double decoder) {
        std::printf("%-8s %10zu %7.2f%% %7.2f%% %7.2f%% %9.1f %9.1f %9.1f %9.1f %7.2fx %7.2fx\n", name, n,
                    100.0 * (double)packed / (double)n, 100.0 * (double)lazy / (double)n,
                    100.0 * (double)greedy / (double)n, megabytesPerSecond(n, encode), megabytesPerSecond(n, plain),
                    megabytesPerSecond(n, plainLean), megabytesPerSecond(n, decoder), plain / decoder,
                    plainLean / decoder);
    };
    for (const Part& p : parts) {
        size_t n = p.data.bytes.size();
        row(p.data.name.c_str(), n, p.stream.size(), p.lazy.size(), p.greedy.size(), p.encode, p.plain, p.plainLean,
            p.decoder);
        total += n, packed += p.stream.size(), packedLazy += p.lazy.size(), packedGreedy += p.greedy.size();
        encode += p.encode, plain += p.plain, plainLean += p.plainLean, decoder += p.decoder;
    }
    row("all", total, packed, packedLazy, packedGreedy, encode, plain, plainLean, decoder);
    std::printf("\nratio: compressed size / input size with vpack's cheapest-way parse, beside the lazy one and\n"
                "the greedy reference (the longest match at every position); encode: the cheapest-way parse\n");
    std::printf("decoder: decodeStream over memory; plain: plain_decoder.cpp over fmemopen streams, built -O2;\n"
                "plain-Os: the same built with the installer's flags; speed-up: plain / decoder; same-Os:\n"
                "plain-Os / decoder\n");

    // Whole processes: the corpus as one file, compressed as one stream,
    // expanded by both programs in turns into a file removed before each
    // run. The first run of each warms the page cache and is not counted.
    namespace fs = std::filesystem;
    fs::path work = fs::temp_directory_path() / ("lzhuf-bench-" + std::to_string(getpid()));
    fs::create_directories(work);
    std::vector<uint8_t> whole;
    for (const Part& p : parts) whole.insert(whole.end(), p.data.bytes.begin(), p.data.bytes.end());
    std::vector<uint8_t> stream = compressLzhuf(whole.data(), whole.size());
    const fs::path in = work / "corpus.lzh", out = work / "out";
    std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(stream.data()), (std::streamsize)stream.size());
    struct Program {
        const char* name;
        std::vector<std::string> args;
        double seconds = 1e9;
    } programs[] = {{"plain_expand", {PLAIN_EXPAND_BINARY, in, out}},
                    {"vpack expand", {VPACK_BINARY, "expand", in, out}}};
    for (int r = 0; r <= runs; r++) {
        for (Program& program : programs) {
            fs::remove(out);
            double s = runProcess(program.args);
            if (r > 0) program.seconds = std::min(program.seconds, s);
            if (r == 0 && fileBytes(out) != whole) mismatch(program.name, "the whole corpus");
        }
    }
    fs::remove_all(work);
    std::printf("\nwhole processes on the corpus as one file (%zu MiB, %zu bytes compressed; best of %d runs)\n",
                whole.size() >> 20, stream.size(), runs);
    for (const Program& program : programs)
        std::printf("%-14s %8.3f s %9.1f MB/s %7.2fx\n", program.name, program.seconds,
                    megabytesPerSecond(whole.size(), program.seconds), programs[0].seconds / program.seconds);
    std::printf("plain_expand: plain_decoder.cpp built -O2, getc and putc over FILE*; vpack expand IN OUT\n");
    return 0;
}
