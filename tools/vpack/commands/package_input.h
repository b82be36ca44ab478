// The PACKAGE operand of list, check and extract as the reader takes it:
// one disk of a floppy set stands for the whole set, "-" for standard
// input, copied to a private temporary file that goes again at the end,
// and disk images (one, several, or a directory of diskN.img) for the set
// they hold, copied to a private temporary tree of diskN directories.
#pragma once

#include <string>
#include <vector>

#include "package/package_reader.h"

// Removes the copy of standard input or of the images, if there is one;
// safe in a signal handler, for the exit signals of a command that catches
// them itself.
void removeInputCopy();

class PackageInput {
public:
    // Several operands are disk images, the disks of one set in order.
    explicit PackageInput(const std::vector<std::string>& operands);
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

    void copyStandardInput();
    void copyImages(const std::vector<std::string>& images);
    // text with the temporary tree's paths named as the images are.
    std::string named(const std::string& text) const;

    TemporaryDir temporary_;
    std::string path_, shown_;
    std::vector<std::string> images_;  // as messages name them, by disk
    std::string imageDir_;             // the directory they lie in, when they are a set of one
    ReadAs as_;
    bool readAs_ = false;
};
