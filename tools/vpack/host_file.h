// Whole host files into memory, as the package code holds them.
#pragma once

#include <filesystem>
#include <string>

// The file's bytes, read in one go; false when it cannot be opened or read.
bool readWholeFile(const std::filesystem::path& path, std::string& bytes);
