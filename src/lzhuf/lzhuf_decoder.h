/*
** The LZHUF decoder: one stream of adaptive Huffman coded LZSS from the
** caller's input buffer to its output buffer, through hooks that refill
** and flush them and one that is told the running count. It tells whether
** the stream was whole: its codes inside the input and its stated size
** reached.
*/
#ifndef VINSTALL_LZHUF_DECODER_H
#define VINSTALL_LZHUF_DECODER_H

#include <stdint.h>

#include "lzhuf/lzhuf_model.h"

/* The output buffer is preceded by this many bytes that the decoder keeps
** its window in: matches copy from the bytes just before them, in the
** buffer or, after a flush, in the window room. */
enum { DecoderWindowRoom = RingSize };

/* The buffers and hooks between the decoder and whoever feeds it, which
** owns this block and hands it to decodeStream. A hook that fails returns
** false; the decoder then calls none of them again. */
typedef struct DecoderIo {
    bool (*flushHook)(void);   /* outBuf is full: write outCount bytes and set outCount to 0,
                               ** leaving the bytes in outBuf as they are */
    bool (*refillHook)(void);  /* inBuf is used up: load it, set inPos to 0 and inCount */
    /* The bytes out so far: after the first symbol, after the symbol that
    ** passes each multiple of 1024, and the total at the end (ended true).
    ** May be null: nobody is shown a count. */
    void (*countHook)(int32_t count, bool ended);
    uint8_t* inBuf;
    uint8_t* outBuf;           /* DecoderWindowRoom bytes into a buffer of
                               ** DecoderWindowRoom + outCapacity bytes */
    uint16_t inPos;            /* next byte of inBuf to hand out; once the input
                               ** has ended, the bytes handed out past it */
    uint16_t inCount;          /* valid bytes in inBuf; 0 once the input has ended */
    uint32_t outCount;         /* bytes waiting in outBuf */
    uint32_t outCapacity;      /* size of outBuf, at least 1 */
} DecoderIo;

/* How a stream ended. */
typedef enum DecodeResult {
    DecodeWhole,   /* its stated size is out, every code inside the input */
    DecodeDamaged, /* a stated size of 2^31 or more, or codes that use bits past
                   ** the end of the input (the bit reader's read-ahead of one
                   ** byte does not count) */
    DecodeStopped  /* a hook returned false; the count's end is not told */
} DecodeResult;

/* Decodes one stream from the current input position of io: a 32-bit
** size, then codes until that many bytes are out (a last match is cut
** there). A stream whose codes have run past the end of the input, or
** whose hook has failed, is given up where the count is next looked at,
** within 1024 bytes of output. io must hold a first input load, an empty
** outBuf, its capacity and the hooks; the buffers stay put during the
** stream. The last bytes may still wait in outBuf on return. */
DecodeResult decodeStream(DecoderIo* io);

#endif
