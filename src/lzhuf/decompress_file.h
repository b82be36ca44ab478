/*
** Expanding a file that holds one LZHUF stream into a new file, through
** two 10240-byte buffers. Any failure writes a "! " line and ends the
** program with exit code 1.
*/
#ifndef VINSTALL_DECOMPRESS_FILE_H
#define VINSTALL_DECOMPRESS_FILE_H

#include <stdint.h>

/* Expands inputPath into outputPath (created or truncated); both files are
** closed on return and the input is left in place. Returns only on success. */
void decompressFile(const uint8_t* inputPath, const uint8_t* outputPath);

#endif
