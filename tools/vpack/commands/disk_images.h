// Disk images as package input: telling one from a self-extracting file,
// finding the images of a set, and copying an image's files out through
// the shared FAT reader.
#pragma once

#include <string>
#include <vector>

// Whether path is read as a disk image: a regular file whose boot sector
// the shared reader accepts, or one named *.img (a damaged image is still
// one, to be refused as such).
bool isDiskImage(const std::string& path);

// When path is a directory holding disk1.img, or one image diskN.img of
// such a directory: the directory as messages name it, and its images
// disk1.img, disk2.img, ... as far as they run. Else false.
bool imageSet(const std::string& path, std::string& dir, std::vector<std::string>& images);

// Copies the files and directories of the image at path below dir, which
// exists; made is told each path before it is made, so that an exit
// signal can remove it. Throws VpackError(shown, "damaged disk image: ...")
// when the image contradicts itself or ends early.
void copyImage(const std::string& path, const std::string& shown, const std::string& dir,
               void (*made)(const std::string& path));
