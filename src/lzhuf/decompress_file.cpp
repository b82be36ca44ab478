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

static DosFile inputFile;
static DosFile outputFile;
static uint8_t inputBuffer[DecompressBufferSize];
static uint8_t outputBuffer[DecompressBufferSize];

/* The message of the hook that failed, for the fatal end once the decoder
** has returned. */
static const char* hookFailure;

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
    decoderIo.inPos = 0;
    decoderIo.inCount = (uint16_t)readBlock(&inputFile, inputBuffer, DecompressBufferSize);
    if (!lastIoError()) return true;
    decoderIo.inCount = 0;
    hookFailure = "! Error reading input file";
    return false;
}

/* A short count is a full disk. */
static bool flushOutputBuffer(void)
{
    int written = writeBlock(&outputFile, outputBuffer, decoderIo.outCount);
    if (lastIoError() || written < decoderIo.outCount) {
        hookFailure = "! Error writing output file";
        return false;
    }
    decoderIo.outCount = 0;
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
    openFile(&inputFile, path, 1, ReadOnly);
    if (lastIoError()) decompressorFatal("! Can't open input file");
    decoderIo.inBuf = inputBuffer;
    decoderIo.refillHook = fillInputBuffer;
    if (!fillInputBuffer()) decompressorFatal(hookFailure);
}

static void openDecoderOutput(const uint8_t* path)
{
    createFile(&outputFile, path, 1);
    if (lastIoError()) decompressorFatal("! Can't open output file");
    decoderIo.outBuf = outputBuffer;
    decoderIo.outCapacity = DecompressBufferSize;
    decoderIo.outCount = 0;
    decoderIo.flushHook = flushOutputBuffer;
    decoderIo.countHook = showCount;
}

bool decompressFile(const uint8_t* inputPath, const uint8_t* outputPath)
{
    openDecoderInput(inputPath);
    openDecoderOutput(outputPath);
    DecodeResult result = decodeStream();
    if (result == DecodeStopped) decompressorFatal(hookFailure);
    closeFile(&inputFile);
    if (lastIoError()) decompressorFatal("! Error closing input file");
    if (result == DecodeDamaged) {
        discardFile(&outputFile);
        return false;
    }
    if (decoderIo.outCount > 0 && !flushOutputBuffer()) decompressorFatal(hookFailure);
    closeFile(&outputFile);
    if (lastIoError()) decompressorFatal("! Error closing output file");
    return true;
}
