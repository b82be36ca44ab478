/*
** The LZHUF decoder: one stream of adaptive Huffman coded LZSS from the
** caller's input buffer to its output buffer, through two hooks that
** refill and flush them. The decoder itself never fails.
*/
#ifndef VINSTALL_LZHUF_DECODER_H
#define VINSTALL_LZHUF_DECODER_H

#include <stdint.h>

/* The buffers and hooks between the decoder and whoever feeds it. */
typedef struct DecoderIo {
    void (*flushHook)(void);   /* outBuf is full: write outCount bytes and set outCount to 0 */
    void (*refillHook)(void);  /* inBuf is used up: load it, set inPos to 0 and inCount */
    uint8_t* inBuf;
    uint8_t* outBuf;
    uint16_t inPos;            /* next byte of inBuf to hand out */
    uint16_t inCount;          /* valid bytes in inBuf; 0 once the input has ended */
    uint16_t outCount;         /* bytes waiting in outBuf */
    uint16_t outCapacity;      /* size of outBuf */
    uint16_t inCapacity;       /* size of inBuf: past the end of the input, the old
                               ** contents are handed out up to here, then the
                               ** refill hook is called again */
} DecoderIo;

extern DecoderIo decoderIo;

/* Decodes one stream from the current input position: a 32-bit size, then
** codes until that many bytes are out, with a running count on the console.
** decoderIo must hold a first input load, an empty outBuf, both
** capacities and both hooks; the buffers stay put during the stream. The
** last bytes may still wait in outBuf on return. */
void decodeStream(void);

/* The byte at inPos; when that empties the buffer, the refill hook runs at
** once, before the byte is returned. After the end of the input (inCount
** 0) the old contents are handed out up to inCapacity, and then the refill
** hook is called again. */
uint8_t nextInputByte(void);

/* Appends a byte to outBuf; the flush hook runs as soon as it is full. */
void putOutputByte(uint8_t c);

/* The next code bit, and the next 8 code bits, most significant first. */
unsigned readBit(void);
unsigned readBitsByte(void);

#endif
