// The packer's half of the program stream (program_stream.h): it chooses
// the literals, matches and repeats by their cost in bits under the model,
// parsing the image again with the costs its last parse taught, and keeps
// the shortest code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The stream for size bytes of image, decoded by decodeProgram with the same
// positionBits (0 to 2: how many low bits of the position choose contexts).
std::vector<uint8_t> encodeProgram(const uint8_t* image, size_t size, unsigned positionBits);
