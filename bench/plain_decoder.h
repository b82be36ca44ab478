// The baseline that the decoder is measured against: LZHUF decoded the
// plain way, one code bit at a time, one stdio call per byte in and out,
// the tree walked and updated node by node. Written apart from src/lzhuf
// so that it also checks that decoder byte for byte.
#pragma once

#include <cstdio>

// Decodes the stream at in's position into out; returns the bytes written.
long plainDecode(std::FILE* in, std::FILE* out);

// The same, built with the installer's flags instead of the benchmarks'.
long plainDecodeLean(std::FILE* in, std::FILE* out);
