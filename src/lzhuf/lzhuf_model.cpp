/*
** The adaptive Huffman tree of LZHUF (start, halving rebuild) and the
** position code tables. The per-symbol update is inline in the header.
*/
#include "lzhuf/lzhuf_model.h"

void initTree(HuffmanTree* tree)
{
    for (unsigned s = 0; s < SymbolCount; s++) {
        tree->freq[s] = 1;
        tree->child[s] = (uint16_t)(NodeCount + s);
        tree->parent[NodeCount + s] = (uint16_t)s;
    }
    for (unsigned i = 0, n = SymbolCount; n < NodeCount; i += 2, n++) {
        tree->freq[n] = (uint16_t)(tree->freq[i] + tree->freq[i + 1]);
        tree->child[n] = (uint16_t)i;
        tree->parent[i] = tree->parent[i + 1] = (uint16_t)n;
    }
    tree->freq[NodeCount] = 0xFFFF;
    tree->parent[RootNode] = 0;
}

void rebuildTree(HuffmanTree* tree)
{
    uint16_t* freq = tree->freq;
    uint16_t* child = tree->child;
    unsigned j = 0;
    for (unsigned i = 0; i < NodeCount; i++) {
        if (child[i] >= NodeCount) {
            freq[j] = (uint16_t)((freq[i] + 1u) >> 1);
            child[j] = child[i];
            j++;
        }
    }
    /* Each pair of the lowest nodes left gets a parent, placed above every
    ** node of the same frequency. */
    for (unsigned i = 0, n = SymbolCount; n < NodeCount; i += 2, n++) {
        unsigned f = (unsigned)freq[i] + freq[i + 1];
        unsigned p = n;
        while (f < freq[p - 1]) p--;
        __builtin_memmove(&freq[p + 1], &freq[p], (n - p) * sizeof *freq);
        __builtin_memmove(&child[p + 1], &child[p], (n - p) * sizeof *child);
        freq[p] = (uint16_t)f;
        child[p] = (uint16_t)i;
    }
    for (unsigned i = 0; i < NodeCount; i++) {
        unsigned c = child[i];
        tree->parent[c] = (uint16_t)i;
        if (c < NodeCount) tree->parent[c + 1] = (uint16_t)i;
    }
}

/* Runs of equal entries, by the byte ranges of the canonical code. */
#define X2(v) v, v
#define X4(v) X2(v), X2(v)
#define X8(v) X4(v), X4(v)
#define X16(v) X8(v), X8(v)
#define X32(v) X16(v), X16(v)
#define X48(v) X32(v), X16(v)
#define X64(v) X32(v), X32(v)

const uint8_t posUpper[PositionTableSize] = {
    X32(0),
    X16(1), X16(2), X16(3),
    X8(4), X8(5), X8(6), X8(7), X8(8), X8(9), X8(10), X8(11),
    X4(12), X4(13), X4(14), X4(15), X4(16), X4(17), X4(18), X4(19), X4(20), X4(21), X4(22), X4(23),
    X2(24), X2(25), X2(26), X2(27), X2(28), X2(29), X2(30), X2(31), X2(32), X2(33), X2(34), X2(35),
    X2(36), X2(37), X2(38), X2(39), X2(40), X2(41), X2(42), X2(43), X2(44), X2(45), X2(46), X2(47),
    48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63};

const uint8_t posCodeLen[PositionTableSize] = {X32(3), X48(4), X64(5), X48(6), X48(7), X16(8)};
