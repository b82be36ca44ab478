// The package commands of vpack: build, list, check, extract, convert and preview. Each
// takes the arguments after its name and returns the exit code; failures
// are thrown as VpackError or UsageError (cli.h).
#pragma once

#include <string>
#include <vector>

int runBuild(const std::vector<std::string>& args);
int runList(const std::vector<std::string>& args);
int runCheck(const std::vector<std::string>& args);
int runExtract(const std::vector<std::string>& args);
int runConvert(const std::vector<std::string>& args);
int runPreview(const std::vector<std::string>& args);

// What main's table shows for them.
extern const char buildHelp[], listHelp[], checkHelp[], extractHelp[], convertHelp[], previewHelp[];
