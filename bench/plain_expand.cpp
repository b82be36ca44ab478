// plain_expand IN OUT: the plain decoder as a whole program, the baseline of
// the whole-process comparison with vpack expand. It reads and writes the
// files the way the plain decoder does everything, with getc and putc over
// FILE*.
#include <cstdio>

#include "plain_decoder.h"

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: plain_expand IN OUT\n");
        return 2;
    }
    std::FILE* in = std::fopen(argv[1], "rb");
    std::FILE* out = in ? std::fopen(argv[2], "wb") : nullptr;
    if (!in || !out) {
        std::perror("plain_expand");
        return 1;
    }
    plainDecode(in, out);
    bool ok = !std::ferror(in) && std::fclose(out) == 0;
    std::fclose(in);
    return ok ? 0 : 1;
}
