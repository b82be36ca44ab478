// Disk images as package input: telling one from a self-extracting file,
// finding the images of a set, and checking an image and copying its
// files out through the shared FAT reader.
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

// Checks the image at path whole, as the installer's drives do: throws
// VpackError(shown, "damaged disk image: ...") when it contradicts itself
// or ends early, a name on it is none that DOS can hold, or two chains
// share a cluster.
void checkImage(const std::string& path, const std::string& shown);

// Checks the image, then copies its files and directories below dir,
// which exists and is empty; every name is made beneath the directory
// that holds it, so none can lead out of dir.
void copyImage(const std::string& path, const std::string& shown, const std::string& dir);
