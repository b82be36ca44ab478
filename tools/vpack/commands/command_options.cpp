// Option splitting for the package commands.
#include "commands/command_options.h"

#include "commands/cli.h"

// Sorts arguments into values, flags and operands in one pass, and throws UsageError for what fits
// none of them. The caller's two sets decide what is known, and a repeated value option keeps its
// last value.
CommandLine parseCommandLine(const std::vector<std::string>& args, const std::set<std::string>& valueOptions,
                             const std::set<std::string>& flagOptions, size_t operandCount, bool orMore)
{
    CommandLine line;
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); i++) {
        const std::string& arg = args[i];
        // A lone "-" is too short to be an option, so it stays an operand.
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            line.operands.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        size_t equals = arg.find('=');
        // Without "=" this is the whole argument. "--output=a=b" splits at the first one, giving
        // "a=b".
        std::string name = arg.substr(0, equals);
        if (valueOptions.count(name)) {
            if (equals != std::string::npos) line.values[name] = arg.substr(equals + 1);
            else if (i + 1 < args.size()) line.values[name] = args[++i];
            else throw UsageError("option '" + name + "' needs a value");
        } else if (arg[1] != '-' && valueOptions.count(arg.substr(0, 2))) {
            // A short option with its value attached, as in -oOUT.
            line.values[arg.substr(0, 2)] = arg.substr(2);
        } else if (flagOptions.count(name) && equals == std::string::npos) {
            line.flags.insert(name);
        } else {
            throw UsageError("unknown option '" + arg + "'");
        }
    }
    // Checked last, because operands may stand anywhere among the options.
    if (line.operands.size() < operandCount || (line.operands.size() > operandCount && !orMore))
        throw UsageError(line.operands.size() < operandCount ? "missing operand" : "too many operands");
    return line;
}
