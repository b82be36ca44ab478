// Throughput of the LZHUF decoder and encoder beside the plain decoder of
// plain_decoder.cpp, checking every output byte: on the four generated
// parts (each figure the best of several runs, taken in turns), then on the
// three kinds gathered from the machine (headers and documents, programs,
// the two mixed), in the process and as whole processes, vpack expand
// beside plain_expand, each ratio the median of ratios measured in the same
// round. See README.md.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "corpus.h"
#include "lzhuf/lzhuf_encoder.h"
#include "lzhuf/lzhuf_expand.h"
#include "plain_decoder.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// Wall time of one call, on a clock that is never set back. Callers compare the output outside
// run, so the checking is not part of the figure.
double seconds(const std::function<void()>& run)
{
    auto start = Clock::now();
    run();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The processor time of this thread: unlike the wall clock it does not count
// the time that other work on a busy machine takes the processor away.
double threadSeconds(const std::function<void()>& run)
{
    // The difference is taken field by field, and the nanoseconds may come out negative: from 1.9
    // s to 2.1 s it is 1 s plus -800000000 ns, which gives 0.2 s. Work that run handed to other
    // threads would not be counted.
    timespec start, end;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
    run();
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &end);
    return (double)(end.tv_sec - start.tv_sec) + (double)(end.tv_nsec - start.tv_nsec) * 1e-9;
}

// Collects what expandLzhuf hands to its sink in one vector. A stream that does not expand gives
// an empty vector, so callers need no status: their comparison with a non-empty input fails and
// ends the benchmark.
std::vector<uint8_t> decodeFast(const std::vector<uint8_t>& stream, size_t expected)
{
    std::vector<uint8_t> out;
    // With the whole size reserved, the inserts below do not reallocate and copy while the decoder
    // is being timed, as long as the output has the expected length.
    out.reserve(expected);
    ExpandStatus status = expandLzhuf(stream.data(), stream.size(), [&](const uint8_t* bytes, size_t n) {
        out.insert(out.end(), bytes, bytes + n);
        return true;
    });
    if (status != ExpandStatus::Ok) out.clear();
    return out;
}

using PlainDecoder = long (*)(std::FILE*, std::FILE*);

// Runs a decoder written for FILE* over memory, so that no disk access enters its time. The stream
// is only read, which is why casting its const away for fmemopen does no harm.
std::vector<uint8_t> decodePlain(const std::vector<uint8_t>& stream, size_t expected, PlainDecoder decode = plainDecode)
{
    // The extra byte leaves room for the NUL that fmemopen writes after the data when the stream
    // is flushed or closed.
    std::vector<uint8_t> out(expected + 1);
    std::FILE* in = fmemopen(const_cast<uint8_t*>(stream.data()), stream.size(), "rb");
    std::FILE* to = fmemopen(out.data(), out.size(), "wb");
    // A 64 KiB buffer gathers the decoder's output, so that the memory stream's own write function
    // is called once for many bytes.
    std::setvbuf(to, nullptr, _IOFBF, 1 << 16);
    long n = decode(in, to);
    std::fclose(in);
    // The output must be closed before the vector is used, because up to 64 KiB may still wait in
    // the buffer. The vector is then cut to the length that the decoder returned, so an output too
    // short or too long also shows as a difference.
    std::fclose(to);
    out.resize((size_t)n);
    return out;
}

// A megabyte is 1e6 bytes here, while the corpus sizes are given in MiB: 4194304 bytes in 0.01 s
// are 419.4 MB/s.
double megabytesPerSecond(size_t bytes, double s) { return (double)bytes / 1e6 / s; }

// Takes its own copy to sort, so the caller's figures stay in the order of the rounds. {3, 1, 2}
// gives 2, {1, 2, 4, 9} gives the mean of the middle two, 3, and an empty list gives 0.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// The children get this process's environment through it. C linkage makes the name mean the C
// library's variable, although it is declared inside the unnamed namespace.
extern "C" char** environ;

struct ProcessTime {
    double wall;       // from the spawn to the exit
    double processor;  // the child's user and system time
};

// One run of program with args; a run that fails ends the benchmark.
ProcessTime runProcess(const std::vector<std::string>& args)
{
    // The pointers refer to the strings in args, which live until the child has been waited for;
    // the array must end with a null pointer.
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    auto start = Clock::now();
    pid_t pid;
    int status = -1;
    rusage usage{};
    // posix_spawn does not search PATH, so argv[0] has to be a path to the program. The wait
    // status is 0 only for a normal exit with code 0, so the one comparison catches both error
    // codes and deaths by a signal. When the spawn itself fails, status is still -1 in the
    // message.
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0 ||
        wait4(pid, &status, 0, &usage) != pid || status != 0) {
        std::fprintf(stderr, "lzhuf_bench: %s failed (status %d)\n", argv[0], status);
        std::exit(1);
    }
    auto time = [](const timeval& t) { return (double)t.tv_sec + (double)t.tv_usec * 1e-6; };
    return {std::chrono::duration<double>(Clock::now() - start).count(), time(usage.ru_utime) + time(usage.ru_stime)};
}

// A file that cannot be opened gives an empty vector, which a caller comparing it with a non-empty
// input sees as a mismatch.
std::vector<uint8_t> fileBytes(const fs::path& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

void writeFile(const fs::path& path, const std::vector<uint8_t>& bytes)
{
    // The temporary stream is closed at the end of this statement, so the bytes have left its
    // buffer before a child process opens the file.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), (std::streamsize)bytes.size());
}

// A wrong byte ends the whole benchmark with code 1, since the speed of a decoder that goes wrong
// means nothing. It never returns, so the callers go on as if the check had passed.
[[noreturn]] void mismatch(const std::string& what, const std::string& part)
{
    std::fprintf(stderr, "lzhuf_bench: %s output differs from the input on %s\n", what.c_str(), part.c_str());
    std::exit(1);
}

// By default the four parts make 16 MiB together and each gathered kind is 20 MiB. When only is
// set, the other measurements are skipped altogether.
struct Options {
    size_t partSize = 4u << 20;
    size_t kindSize = 20u << 20;
    int runs = 5;
    bool parts = true, kinds = true;
    std::string only;  // "decoder", "plain" or "encoder": one pass of that alone, for callgrind
};

// ---- The generated parts: best of runs, in the process, and as one file.

struct Part {
    // stream, made by the encoder's default parse, is the one that the decoders are timed on;
    // greedy and lazy serve for the check of their round trip and for the size columns. The times
    // start far above any real run, so the first measurement replaces them.
    CorpusPart data;
    std::vector<uint8_t> stream, greedy, lazy;
    double encode = 1e9, plain = 1e9, plainLean = 1e9, decoder = 1e9;
};

// Generates the parts and compresses them, which has to come before any decoding. Only the greedy
// and lazy streams are expanded and checked here; the default stream is checked by the functions
// that time or profile its decoding.
std::vector<Part> makeParts(const Options& o)
{
    std::vector<Part> parts;
    for (CorpusPart& c : makeCorpus(o.partSize)) parts.push_back({std::move(c), {}, {}, {}});
    for (Part& p : parts) {
        const std::vector<uint8_t>& in = p.data.bytes;
        // The encoder is timed twice, whatever the number of runs, and the better time is kept.
        // For a profile it runs once, and the two other parses are left out so that they do not
        // show up in it.
        for (int r = 0; r < (o.only.empty() ? 2 : 1); r++)
            p.encode = std::min(p.encode, seconds([&] { p.stream = compressLzhuf(in.data(), in.size()); }));
        if (!o.only.empty()) continue;
        p.greedy = compressLzhuf(in.data(), in.size(), LzhufParse::Greedy);
        p.lazy = compressLzhuf(in.data(), in.size(), LzhufParse::Lazy);
        if (decodeFast(p.greedy, in.size()) != in) mismatch("greedy stream", p.data.name);
        if (decodeFast(p.lazy, in.size()) != in) mismatch("lazy stream", p.data.name);
    }
    return parts;
}

void timeParts(std::vector<Part>& parts, int runs)
{
    // The rounds are the outer loop, so the runs of one decoder on one part lie apart in time: a
    // slow spell of the machine spoils one round rather than every run of one figure. The best
    // time then comes from a quiet round.
    for (int r = 0; r < runs; r++) {
        for (Part& p : parts) {
            std::vector<uint8_t> out;
            // The output is compared after each timed call, before the next decoder overwrites it,
            // so that every run is checked and not just the last.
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
}

void printParts(const std::vector<Part>& parts, const Options& o)
{
    std::printf("LZHUF on %zu MiB (%d runs, best of each; MB/s of expanded data)\n\n", parts.size() * o.partSize >> 20,
                o.runs);
    std::printf("%-8s %10s %8s %8s %8s %9s %9s %9s %9s %8s %8s\n", "part", "bytes", "ratio", "lazy", "greedy",
                "encode", "plain", "plain-Os", "decoder", "speed-up", "same-Os");
    size_t total = 0, packed = 0, packedLazy = 0, packedGreedy = 0;
    double encode = 0, plain = 0, plainLean = 0, decoder = 0;
    // Ratios are percentages of the input, smaller being better: 1 MiB packed from 4 MiB prints
    // 25.00%. The two last columns divide times, so 0.04 s against 0.01 s prints 4.00x.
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
        // The last row divides all the bytes by the sum of the best times, so slow parts weigh
        // more than in a mean of the speeds: 4 MB in 0.04 s and 4 MB in 0.01 s give 8 / 0.05 = 160
        // MB/s, not 250.
        total += n, packed += p.stream.size(), packedLazy += p.lazy.size(), packedGreedy += p.greedy.size();
        encode += p.encode, plain += p.plain, plainLean += p.plainLean, decoder += p.decoder;
    }
    row("all", total, packed, packedLazy, packedGreedy, encode, plain, plainLean, decoder);
    std::printf("\nratio: compressed size / input size with vpack's cheapest-way parse, beside the lazy one and\n"
                "the greedy reference (the longest match at every position); encode: the cheapest-way parse\n");
    std::printf("decoder: decodeStream over memory; plain: plain_decoder.cpp over fmemopen streams, built -O2;\n"
                "plain-Os: the same built with the installer's flags; speed-up: plain / decoder; same-Os:\n"
                "plain-Os / decoder\n");
}

// The parts as one file, compressed as one stream, expanded by both
// programs in turns into a file removed before each run. The first run of
// each warms the page cache and is not counted.
void timePartsAsOneFile(const std::vector<Part>& parts, const fs::path& work, int runs)
{
    std::vector<uint8_t> whole;
    for (const Part& p : parts) whole.insert(whole.end(), p.data.bytes.begin(), p.data.bytes.end());
    std::vector<uint8_t> stream = compressLzhuf(whole.data(), whole.size());
    const fs::path in = work / "corpus.lzh", out = work / "out";
    writeFile(in, stream);
    // plain_expand has to stay first, because the printed speed-ups divide the time of programs[0]
    // by each program's own; its own row therefore shows 1.00x.
    struct Program {
        const char* name;
        std::vector<std::string> args;
        double seconds = 1e9;
    } programs[] = {{"plain_expand", {PLAIN_EXPAND_BINARY, in, out}},
                    {"vpack expand", {VPACK_BINARY, "expand", in, out}}};
    for (int r = 0; r <= runs; r++) {
        for (Program& program : programs) {
            fs::remove(out);
            double s = runProcess(program.args).wall;
            if (r > 0) program.seconds = std::min(program.seconds, s);
            // Reading back and comparing the output is left to the uncounted round. In the later
            // rounds a run is checked by its exit status alone, through runProcess.
            if (r == 0 && fileBytes(out) != whole) mismatch(program.name, "the whole corpus");
        }
    }
    std::printf("\nwhole processes on the corpus as one file (%zu MiB, %zu bytes compressed; best of %d runs)\n",
                whole.size() >> 20, stream.size(), runs);
    for (const Program& program : programs)
        std::printf("%-14s %8.3f s %9.1f MB/s %7.2fx\n", program.name, program.seconds,
                    megabytesPerSecond(whole.size(), program.seconds), programs[0].seconds / program.seconds);
    std::printf("plain_expand: plain_decoder.cpp built -O2, getc and putc over FILE*; vpack expand IN OUT\n");
}

// ---- The three kinds gathered from the machine: medians of same-round ratios.

// What each kind is to reach, in the process and as a whole process.
struct Kind {
    // The goals are only printed beside the results; missing one does not make the benchmark fail.
    // Each vector gets one entry per counted round, and the ratios are stored as they are
    // measured, because they cannot be had from the medians afterwards.
    GatheredCorpus corpus;
    std::vector<uint8_t> stream;
    double inProcessGoal = 0, processGoal = 0;
    std::vector<double> plain = {}, decoder = {}, speedUp = {};                // in the process
    std::vector<double> plainWall = {}, vpackWall = {}, wallUp = {}, cpuUp = {};  // whole processes
};

std::vector<Kind> makeKinds(size_t size)
{
    // Rows are matched by position with the kinds that gatherCorpus returns, so a kind added or
    // moved there needs the same change here.
    static const double goals[][2] = {{3.3, 2.5}, {2.6, 2.1}, {2.8, 2.3}};  // text, binary, mixed
    std::vector<Kind> kinds;
    std::vector<GatheredCorpus> gathered = gatherCorpus(size);
    for (size_t i = 0; i < gathered.size(); i++) {
        Kind k{std::move(gathered[i]), {}, goals[i][0], goals[i][1]};
        // Compressed from k and not from gathered[i], whose bytes have just been moved away.
        k.stream = compressLzhuf(k.corpus.part.bytes.data(), k.corpus.part.bytes.size());
        kinds.push_back(std::move(k));
    }
    return kinds;
}

// Each round decodes each kind with both decoders, in the order that the
// round turns, timed by this thread's processor time.
void timeKindsInProcess(std::vector<Kind>& kinds, int runs)
{
    for (int r = 0; r < runs; r++) {
        for (Kind& k : kinds) {
            // Both outputs start empty in each round, so neither decoder's time includes freeing
            // the output of an earlier one.
            const std::vector<uint8_t>& expected = k.corpus.part.bytes;
            std::vector<uint8_t> a, b;
            double plain = 0, decoder = 0;
            for (int turn = 0; turn < 2; turn++) {
                // In round 0 the plain decoder goes first, in round 1 the other, and so on, so
                // that neither always gains from what the first run has brought into the caches.
                if ((turn + r) % 2 == 0) plain = threadSeconds([&] { a = decodePlain(k.stream, expected.size()); });
                else decoder = threadSeconds([&] { b = decodeFast(k.stream, expected.size()); });
            }
            if (a != expected) mismatch("plain decoder", k.corpus.part.name);
            if (b != expected) mismatch("decoder", k.corpus.part.name);
            // Both times of a ratio come from the same round, so a change in the machine's speed
            // between rounds largely cancels out: 30 ms against 10 ms and 45 ms against 15 ms both
            // give 3.
            k.plain.push_back(plain), k.decoder.push_back(decoder), k.speedUp.push_back(plain / decoder);
        }
    }
}

// plain_expand and vpack expand in turns on each kind's stream as a file,
// into a file removed before each run; the first round warms the page
// cache, is checked byte for byte and is not counted.
void timeKindsAsProcesses(std::vector<Kind>& kinds, const fs::path& work, int runs)
{
    const fs::path out = work / "out";
    // Each stream is written once under its kind's name, so the names must differ; the expanded
    // output shares one path for all.
    for (Kind& k : kinds) writeFile(work / (k.corpus.part.name + ".lzh"), k.stream);
    for (int r = 0; r <= runs; r++) {
        for (Kind& k : kinds) {
            const fs::path in = work / (k.corpus.part.name + ".lzh");
            ProcessTime plain{}, vpack{};
            for (int turn = 0; turn < 2; turn++) {
                fs::remove(out);
                // The order alternates here too. The first counted round is round 1, in which
                // vpack expand goes first.
                bool plainTurn = (turn + r) % 2 == 0;
                ProcessTime t = plainTurn ? runProcess({PLAIN_EXPAND_BINARY, in, out})
                                          : runProcess({VPACK_BINARY, "expand", in, out});
                (plainTurn ? plain : vpack) = t;
                if (r == 0 && fileBytes(out) != k.corpus.part.bytes)
                    mismatch(plainTurn ? "plain_expand" : "vpack expand", k.corpus.part.name);
            }
            // Skipped only after both programs have run and been checked, so the first counted
            // round finds the programs and the streams in the page cache.
            if (r == 0) continue;
            k.plainWall.push_back(plain.wall), k.vpackWall.push_back(vpack.wall);
            k.wallUp.push_back(plain.wall / vpack.wall), k.cpuUp.push_back(plain.processor / vpack.processor);
        }
    }
}

// The speed-up need not equal the quotient of the two speeds beside it. With plain times 20, 30,
// 60 and decoder times 10, 10, 30, the ratios are 2, 3, 2 and their median is 2, while the medians
// 30 and 10 would give 3.
void printKinds(const std::vector<Kind>& kinds, int runs)
{
    std::printf("\nthe three kinds, gathered from this machine (%d rounds; medians of each round's ratio)\n\n", runs);
    std::printf("%-7s %6s %16s %10s %8s %9s %9s %8s %6s\n", "kind", "files", "fingerprint", "bytes", "ratio", "plain",
                "decoder", "speed-up", "goal");
    for (const Kind& k : kinds) {
        size_t n = k.corpus.part.bytes.size();
        // A generated kind shows 0 files and a fingerprint of zeros, as gatherCorpus sets both
        // only for bytes from the machine. Two runs are comparable when their fingerprints are the
        // same.
        std::printf("%-7s %6zu %016llx %10zu %7.2f%% %9.1f %9.1f %7.2fx %5.1fx%s\n", k.corpus.part.name.c_str(),
                    k.corpus.files, (unsigned long long)k.corpus.fingerprint, n, 100.0 * (double)k.stream.size() / (double)n,
                    megabytesPerSecond(n, median(k.plain)), megabytesPerSecond(n, median(k.decoder)), median(k.speedUp),
                    k.inProcessGoal, k.corpus.fromMachine ? "" : "  (generated: too few files here)");
    }
    std::printf("\nwhole processes on each kind as one file\n\n");
    std::printf("%-7s %13s %13s %10s %9s %6s\n", "kind", "plain_expand", "vpack expand", "speed-up", "by cpu", "goal");
    for (const Kind& k : kinds)
        std::printf("%-7s %11.3f s %11.3f s %9.2fx %8.2fx %5.1fx\n", k.corpus.part.name.c_str(), median(k.plainWall),
                    median(k.vpackWall), median(k.wallUp), median(k.cpuUp), k.processGoal);
    std::printf("\nMB/s: expanded bytes by this thread's processor time, the decoders taking turns; speed-up:\n"
                "plain / decoder in the same round. Whole processes: wall time from the spawn to the exit, and\n"
                "(by cpu) the child's user and system time; plain_expand IN OUT against vpack expand IN OUT\n");
}

// An option that lacks its value at the end of the line matches none of the tests and is refused
// like an unknown one. atoi gives 0 for text that is not a number, so the test on runs refuses
// that as well.
bool parseOptions(int argc, char** argv, Options& o)
{
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (a == "--part-size" && i + 1 < argc) o.partSize = std::strtoul(argv[++i], nullptr, 10);
        else if (a == "--kind-size" && i + 1 < argc) o.kindSize = std::strtoul(argv[++i], nullptr, 10);
        else if (a == "--runs" && i + 1 < argc) o.runs = std::atoi(argv[++i]);
        else if (a == "--only" && i + 1 < argc) o.only = argv[++i];
        else if (a == "--kinds-only") o.parts = false;
        else if (a == "--parts-only") o.kinds = false;
        else return false;
    }
    return o.runs > 0;
}

// One pass of the decoder, the plain decoder or the encoder alone over the
// generated parts, for profiling.
int runOnly(const Options& o)
{
    // The parts have to be compressed even to profile a decoder, so a profile of the whole program
    // also holds one encoder pass for each part. For the encoder itself that pass is all the work.
    std::vector<Part> parts = makeParts(o);
    if (o.only == "encoder") return 0;
    for (Part& p : parts) {
        std::vector<uint8_t> out = o.only == "plain" ? decodePlain(p.stream, p.data.bytes.size())
                                                     : decodeFast(p.stream, p.data.bytes.size());
        if (out != p.data.bytes) mismatch(o.only, p.data.name);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    Options o;
    if (!parseOptions(argc, argv, o)) {
        std::fprintf(stderr, "usage: lzhuf_bench [--runs N] [--part-size BYTES] [--kind-size BYTES]\n"
                             "                   [--parts-only | --kinds-only] [--only decoder|plain|encoder]\n");
        return 2;
    }
    if (!o.only.empty()) return runOnly(o);
    // The process id in the name keeps two benchmarks running at once from overwriting each
    // other's files. A profiling run has already returned and needs no directory.
    fs::path work = fs::temp_directory_path() / ("lzhuf-bench-" + std::to_string(getpid()));
    fs::create_directories(work);
    // The order matters: timeParts replaces the starting values of 1e9 that printParts would
    // otherwise show. The parts are freed at the end of this block, before the larger kinds are
    // gathered.
    if (o.parts) {
        std::vector<Part> parts = makeParts(o);
        timeParts(parts, o.runs);
        printParts(parts, o);
        timePartsAsOneFile(parts, work, o.runs);
    }
    if (o.kinds) {
        std::vector<Kind> kinds = makeKinds(o.kindSize);
        timeKindsInProcess(kinds, o.runs);
        timeKindsAsProcesses(kinds, work, o.runs);
        printKinds(kinds, o.runs);
    }
    fs::remove_all(work);
    return 0;
}
