// vpack compress and vpack expand: whole files to and from raw LZHUF
// streams (the 4-byte size and the codes), like gzip without a header.
// Like gzip they replace an existing OUT only when told to, and never
// their input.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "commands/cli.h"
#include "commands/command_options.h"
#include "commands/commands.h"
#include "commands/progress.h"
#include "lzhuf/lzhuf_encoder.h"
#include "lzhuf/lzhuf_expand.h"

namespace {

struct StreamFiles {
    std::string in, out;
    bool force = false;
};

// Why out may not be written from in: "" when it may. A device or a pipe
// at out holds nothing to lose; a file there is replaced only with force,
// and never when it is the input itself, by any name.
std::string refusalOf(const StreamFiles& files)
{
    if (files.out == "-") return "";
    struct stat out, in;
    if (stat(files.out.c_str(), &out) != 0) {
        // A link that leads nowhere is there all the same.
        return lstat(files.out.c_str(), &out) == 0 && !files.force ? "exists; give -f (--force) to replace it" : "";
    }
    const bool inKnown = files.in == "-" ? fstat(0, &in) == 0 : stat(files.in.c_str(), &in) == 0;
    if (inKnown && in.st_dev == out.st_dev && in.st_ino == out.st_ino) return "is the input; give another OUT";
    if (S_ISDIR(out.st_mode)) return std::strerror(EISDIR);
    if (!S_ISREG(out.st_mode) || files.force) return "";
    return "exists; give -f (--force) to replace it";
}

// The operands and -f, with OUT judged before any work is done.
StreamFiles streamFiles(const std::vector<std::string>& args)
{
    CommandLine line = parseCommandLine(args, {}, {"-f", "--force"}, 2);
    StreamFiles files{line.operands[0], line.operands[1], line.has("-f") || line.has("--force")};
    std::string refusal = refusalOf(files);
    if (!refusal.empty()) throw VpackError(files.out, refusal);
    return files;
}

}  // namespace

int runCompress(const std::vector<std::string>& args)
{
    StreamFiles files = streamFiles(args);
    std::vector<uint8_t> input = readWholeInput(files.in);
    if (input.size() > LzhufMaxInput)
        throw VpackError(displayName(files.in), "too large for a compressed stream (more than 2147483647 bytes)");
    std::vector<uint8_t> stream;
    {
        Progress progress("compress", input.size());
        stream = compressLzhuf(input.data(), input.size(), LzhufParse::Optimal,
                               [&](size_t done) { progress.update(done); });
    }
    OutputFile output(files.out, files.force);
    output.write(stream.data(), stream.size());
    output.commit();
    return 0;
}

int runExpand(const std::vector<std::string>& args)
{
    StreamFiles files = streamFiles(args);
    std::vector<uint8_t> stream = readWholeInput(files.in);
    OutputFile output(files.out, files.force);
    uint32_t stated = 0;
    for (size_t i = 0; i < 4 && i < stream.size(); i++) stated |= (uint32_t)stream[i] << (8 * i);
    Progress progress("expand", stated);
    ExpandStatus status = expandLzhuf(stream.data(), stream.size(), [&](const uint8_t* bytes, size_t count) {
        progress.add(count);
        return output.write(bytes, count);
    });
    progress.clear();
    if (status == ExpandStatus::Damaged) throw VpackError(displayName(files.in), "damaged compressed data");
    output.commit();
    return 0;
}
