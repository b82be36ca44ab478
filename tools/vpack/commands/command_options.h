// Command lines of the package commands: options that may take a value
// (as "--name VALUE" or "--name=VALUE", a short one also as "-nVALUE"),
// flags, and the operands between.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

struct CommandLine {
    std::vector<std::string> operands;
    std::map<std::string, std::string> values;
    std::set<std::string> flags;

    bool has(const std::string& name) const { return flags.count(name) || values.count(name); }
    std::string value(const std::string& name, const std::string& otherwise = "") const
    {
        auto found = values.find(name);
        return found == values.end() ? otherwise : found->second;
    }
};

// Splits args by the options that take a value and the flags; anything
// else that starts with "-" is a usage error, and so is a count of
// operands other than operandCount (fewer, with orMore).
CommandLine parseCommandLine(const std::vector<std::string>& args, const std::set<std::string>& valueOptions,
                             const std::set<std::string>& flagOptions, size_t operandCount, bool orMore = false);
