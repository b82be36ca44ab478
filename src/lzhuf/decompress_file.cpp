/*
** The decompressor's file side: opens the stream file and the target,
** feeds the decoder from one buffer and drains it into another, and ends
** the program with a "! " message when a file operation fails.
*/
#include "lzhuf/decompress_file.h"

#include "lzhuf/lzhuf_decoder.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/host.h"

/* One read or write per this many bytes. */
enum { DecompressBufferSize = 10240 };

/* The decompressor's state, set again by every call. */
typedef struct Decompressor {
    DosFile inputFile;        /* the stream */
    DosFile outputFile;       /* the target */
    DecoderIo io;             /* the buffers and hooks as the decoder sees them */
    const char* hookFailure;  /* the message of the hook that failed, for the
                              ** fatal end once the decoder has returned */
    uint8_t inputBuffer[DecompressBufferSize];
    uint8_t outputBuffer[DecoderWindowRoom + DecompressBufferSize]; /* the decoder's window, then the output */
} Decompressor;

static Decompressor decompressor;

[[noreturn]] static void decompressorFatal(const char* message)
{
    tellOnError(message, 0);
    writeTextC(message);
    writeLineEnd();
    exitProgram(1);
}

/* At the end of the file this leaves inCount at 0: the decoder then makes
** up the byte that a sound stream reads past its end. A failed read leaves
** it at 0 too, so nothing further is read. */
static bool fillInputBuffer(void)
{
    Decompressor* d = &decompressor;
    d->io.inPos = 0;
    d->io.inCount = (uint16_t)readBlock(&d->inputFile, d->inputBuffer, DecompressBufferSize);
    if (!lastIoError()) return true;
    d->io.inCount = 0;
    d->hookFailure = "! Error reading input file";
    return false;
}

/* A short count is a full disk. */
static bool flushOutputBuffer(void)
{
    Decompressor* d = &decompressor;
    int written = writeBlock(&d->outputFile, d->io.outBuf, (int)d->io.outCount);
    if (lastIoError() || written < (int)d->io.outCount) {
        d->hookFailure = "! Error writing output file";
        return false;
    }
    d->io.outCount = 0;
    keepTerminalCurrent(false);
    return true;
}

/* Each count overwrites the one before from column 1 of the cursor's row;
** the total ends the line. */
static void showCount(int32_t count, bool ended)
{
    writeNumber(count);
    if (ended) writeLineEnd();
    else writeChar(13);
}

static void openDecoderInput(const uint8_t* path)
{
    Decompressor* d = &decompressor;
    openFile(&d->inputFile, path, 1, ReadOnly);
    if (lastIoError()) decompressorFatal("! Can't open input file");
    d->io.inBuf = d->inputBuffer;
    d->io.refillHook = fillInputBuffer;
    if (!fillInputBuffer()) decompressorFatal(d->hookFailure);
}

static void openDecoderOutput(const uint8_t* path)
{
    Decompressor* d = &decompressor;
    createFile(&d->outputFile, path, 1);
    if (lastIoError()) decompressorFatal("! Can't open output file");
    d->io.outBuf = d->outputBuffer + DecoderWindowRoom;
    d->io.outCapacity = DecompressBufferSize;
    d->io.outCount = 0;
    d->io.flushHook = flushOutputBuffer;
    d->io.countHook = showCount;
}

bool decompressFile(const uint8_t* inputPath, const uint8_t* outputPath)
{
    Decompressor* d = &decompressor;
    openDecoderInput(inputPath);
    openDecoderOutput(outputPath);
    DecodeResult result = decodeStream(&d->io);
    if (result == DecodeStopped) decompressorFatal(d->hookFailure);
    closeFile(&d->inputFile);
    if (lastIoError()) decompressorFatal("! Error closing input file");
    if (result == DecodeDamaged) {
        discardFile(&d->outputFile);
        return false;
    }
    if (d->io.outCount > 0 && !flushOutputBuffer()) decompressorFatal(d->hookFailure);
    closeFile(&d->outputFile);
    if (lastIoError()) decompressorFatal("! Error closing output file");
    return true;
}
