// Whole host files into memory, as the package code holds them, and the
// fault countdown of the vpack_faults test build.
#pragma once

#include <filesystem>
#include <string>

// The file's bytes, read in one go; false when it cannot be opened or read.
bool readWholeFile(const std::filesystem::path& path, std::string& bytes);

// Fault injection, in the vpack_faults test build (VPACK_FAULTS) only:
// after failOperation(n) the nth host file operation fails, once, with EIO
// and says "vpack: injected fault: OPERATION" on stderr. Every file
// operation of extract asks injectedFault first; elsewhere it is false.
#ifdef VPACK_FAULTS
void failOperation(long n);
bool injectedFault(const char* operation);
#else
inline bool injectedFault(const char*) { return false; }
#endif
