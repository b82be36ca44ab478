/*
** The adaptive model of an LZHUF stream, shared by the decoder and the
** encoder: the stream constants, the Huffman tree of 314 symbols with its
** update and rebuild, and the fixed prefix code of a position's upper bits.
*/
#ifndef VINSTALL_LZHUF_MODEL_H
#define VINSTALL_LZHUF_MODEL_H

#include <stdint.h>

enum {
    RingSize = 4096,                  /* window; positions are 12-bit */
    MaxMatch = 60,
    MinMatch = 3,
    RingStart = RingSize - MaxMatch,  /* first ring index written; 0..RingStart-1 start as spaces */
    SymbolCount = 256 + MaxMatch - MinMatch + 1, /* literals, then lengths 3..60 as symbol - 253 */
    NodeCount = 2 * SymbolCount - 1,
    RootNode = NodeCount - 1,
    FreqLimit = 0x8000                /* root frequency that makes the next update rebuild */
};

/* Symbol of a match of length; the length of a match symbol. */
enum { MatchSymbolBias = 256 - MinMatch };

/* Siblings sit at adjacent indices, the first (bit 0) lower, both below
** their parent; frequencies never decrease with the index. A child entry
** of NodeCount or more is a leaf for symbol child - NodeCount. Entries
** are 32 bits wide, which loads and stores more cheaply than 16. */
enum { LastOfCountMask = 1023 };
typedef struct HuffmanTree {
    uint32_t freq[NodeCount + 1];            /* freq[NodeCount] is a 0xFFFF sentinel for the exchange scan */
    uint32_t child[NodeCount];               /* first child, or NodeCount + symbol for a leaf */
    uint32_t parent[NodeCount + SymbolCount]; /* parent of each node; then the leaf of each symbol; root's is 0 */
    uint16_t lastOfCount[LastOfCountMask + 1]; /* by count (mod 1024): where its run of nodes last ended; a hint, checked before use */
} HuffmanTree;

/* Every symbol at frequency 1, in a balanced tree. */
void initTree(HuffmanTree* tree);

/* Halves every leaf's frequency, rounding up, and rebuilds the internal
** nodes; leaves keep their order. */
void rebuildTree(HuffmanTree* tree);

/* Node n has just reached count k, more than its upper neighbour: it
** changes place with the highest-indexed node of its old count, k - 1,
** taking its children along. Returns its new index. */
__attribute__((always_inline)) inline unsigned exchangeNode(HuffmanTree* tree, unsigned n, unsigned k)
{
    uint32_t* freq = tree->freq;
    uint32_t* child = tree->child;
    uint32_t* parent = tree->parent;
    /* The run of count k - 1 above n is often where the last exchange at
    ** that count left it, a node lower; otherwise it is scanned for. */
    uint16_t* last = &tree->lastOfCount[(k - 1) & LastOfCountMask];
    unsigned l = *last;
    if (l - n - 1 >= NodeCount - n - 1 || freq[l] != k - 1 || freq[l + 1] < k) {
        l = n + 1;
        while (k > freq[l + 1]) l++;
    }
    *last = (uint16_t)(l - 1);
    freq[n] = k - 1;
    freq[l] = k;
    unsigned a = child[n];
    parent[a] = l;
    if (a < NodeCount) parent[a + 1] = l;
    unsigned b = child[l];
    child[l] = a;
    parent[b] = n;
    if (b < NodeCount) parent[b + 1] = n;
    child[n] = b;
    return l;
}

/* Counts one more at node n and at every node above it, up to the root. */
__attribute__((always_inline)) inline void countUpFrom(HuffmanTree* tree, unsigned n)
{
    do {
        unsigned k = ++tree->freq[n];
        if (k > tree->freq[n + 1]) n = exchangeNode(tree, n, k);
        n = tree->parent[n];
    } while (n != 0);
}

/* Counts one more occurrence of symbol: the leaf and each node above it
** gain one, and a node that overtakes its upper neighbour changes place
** (exchangeNode). Rebuilds first when the root has reached FreqLimit. */
inline void updateTree(HuffmanTree* tree, unsigned symbol)
{
    if (tree->freq[RootNode] == FreqLimit) rebuildTree(tree);
    countUpFrom(tree, tree->parent[NodeCount + symbol]);
}

/* updateTree for a symbol whose leaf was just reached from the root
** through path[0] .. path[depth - 1] (the leaf). Until a node changes place
** the nodes to count are known, so no parent entry is read. */
__attribute__((always_inline)) inline void updateTreeAlong(HuffmanTree* tree, unsigned symbol, const uint32_t* path,
                                                         unsigned depth)
{
    if (tree->freq[RootNode] == FreqLimit) {
        rebuildTree(tree);
        countUpFrom(tree, tree->parent[NodeCount + symbol]);
        return;
    }
    while (depth) {
        unsigned n = path[--depth];
        unsigned k = ++tree->freq[n];
        if (k > tree->freq[n + 1]) {
            countUpFrom(tree, tree->parent[exchangeNode(tree, n, k)]);
            return;
        }
    }
    tree->freq[RootNode]++;
}

/* A position's upper 6 bits have a prefix code of 3 to 8 bits; indexed by
** the next 8 code bits, these give the upper bits and the code's length.
** initTree builds them (they never change), as 512 bytes of tables would
** make the program file that much larger. */
enum { PositionLowBits = 6, PositionTableSize = 256 };
extern uint8_t posUpper[PositionTableSize];
extern uint8_t posCodeLen[PositionTableSize];
void initPositionTables(void);

#endif
