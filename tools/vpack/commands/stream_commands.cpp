// vpack compress and vpack expand: whole files to and from raw LZHUF
// streams (the 4-byte size and the codes), like gzip without a header.
#include <stdexcept>

#include "commands/cli.h"
#include "commands/commands.h"
#include "commands/progress.h"
#include "lzhuf/lzhuf_encoder.h"
#include "lzhuf/lzhuf_expand.h"

int runCompress(const std::vector<std::string>& args)
{
    std::vector<std::string> files = positionalArguments(args, 2);
    std::vector<uint8_t> input = readWholeInput(files[0]);
    if (input.size() > LzhufMaxInput)
        throw VpackError(displayName(files[0]), "too large for a compressed stream (more than 2147483647 bytes)");
    std::vector<uint8_t> stream;
    {
        Progress progress("compress", input.size());
        stream = compressLzhuf(input.data(), input.size(), LzhufParse::Optimal,
                               [&](size_t done) { progress.update(done); });
    }
    OutputFile output(files[1]);
    output.write(stream.data(), stream.size());
    output.commit();
    return 0;
}

int runExpand(const std::vector<std::string>& args)
{
    std::vector<std::string> files = positionalArguments(args, 2);
    std::vector<uint8_t> stream = readWholeInput(files[0]);
    OutputFile output(files[1]);
    uint32_t stated = 0;
    for (size_t i = 0; i < 4 && i < stream.size(); i++) stated |= (uint32_t)stream[i] << (8 * i);
    Progress progress("expand", stated);
    ExpandStatus status = expandLzhuf(stream.data(), stream.size(), [&](const uint8_t* bytes, size_t count) {
        progress.add(count);
        return output.write(bytes, count);
    });
    progress.clear();
    if (status == ExpandStatus::Damaged) throw VpackError(displayName(files[0]), "damaged compressed data");
    output.commit();
    return 0;
}
