// The plain decoder again, built with the installer's own compiler flags
// (bench/CMakeLists.txt), so that the decoder can also be measured against
// the same code made the same way.
#define plainDecode plainDecodeLean
#include "plain_decoder.cpp"
