/*
** Expanding a file that holds one LZHUF stream into a new file, through
** two 10240-byte buffers. Any failure writes a "! " line and ends the
** program with exit code 1.
*/
#ifndef VINSTALL_DECOMPRESS_FILE_H
#define VINSTALL_DECOMPRESS_FILE_H

#include <stdint.h>

/* Expands inputPath into outputPath; both files are closed on return and
** the input is left in place. True when the stream was whole and now is
** outputPath; false for a damaged stream, whose bytes are dropped and
** outputPath stays as it was. Any file failure ends the program. */
bool decompressFile(const uint8_t* inputPath, const uint8_t* outputPath);

#endif
