// The PACKAGE operand of list, check and extract as the reader takes it:
// one disk of a floppy set stands for the whole set, and "-" for standard
// input, copied to a private temporary file that goes again at the end.
#pragma once

#include <string>

#include "package/package_reader.h"

// Removes the copy of standard input, if there is one; safe in a signal
// handler, for the exit signals of a command that catches them itself.
void removeInputCopy();

class PackageInput {
public:
    explicit PackageInput(const std::string& operand);
    PackageInput(const PackageInput&) = delete;
    PackageInput& operator=(const PackageInput&) = delete;

    // How messages name the package: the operand, or the set it is a disk of.
    const std::string& shown() const { return shown_; }

    // readPackage on it; a path that is no package at all throws VpackError.
    void read(bool decode, PackageContents& out, MemberSink* sink = nullptr) const;

private:
    // Removed with what it holds when the input goes, even half made.
    struct TemporaryDir {
        std::string path;
        ~TemporaryDir();
    };

    TemporaryDir temporary_;
    std::string path_, shown_;
    ReadAs as_;
    bool readAs_ = false;
};
