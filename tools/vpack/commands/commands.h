// The vpack commands. Each takes the arguments after its name and returns
// the exit code; failures are thrown as VpackError or UsageError (cli.h).
#pragma once

#include <string>
#include <vector>

int runCompress(const std::vector<std::string>& args);
int runExpand(const std::vector<std::string>& args);
