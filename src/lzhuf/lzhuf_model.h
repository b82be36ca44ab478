/*
** The adaptive model of an LZHUF stream, shared by the decoder and the
** encoder: the stream constants, the Huffman tree of 314 symbols with its
** update and rebuild, and the fixed prefix code of a position's upper bits.
*/
#ifndef VINSTALL_LZHUF_MODEL_H
#define VINSTALL_LZHUF_MODEL_H

#include <stddef.h>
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

/* Siblings sit at adjacent indices, the first (bit 0) lower and even, both
** below their parent; frequencies never decrease with the index. A child
** entry of NodeCount or more is a leaf for symbol child - NodeCount.
** Entries are 32 bits wide, which loads and stores more cheaply than 16.
** twoLevels lets a walk take two code bits per load: for node x and bit b,
** twoLevels[2x + b] is the walk's next state after x and then b, the first
** child child[child[x] + b]; or LeafAt + the node where it reached a leaf,
** plus OneLevel when that is x's own child (only x's bit was used). An
** exchange of two leaves, the most common, leaves every entry as it was. */
enum { LastOfCountMask = 1023, LeafAt = 1024, OneLevel = 0x10000 };
typedef struct HuffmanTree {
    uint32_t freq[NodeCount + 1];            /* freq[NodeCount] is 0, which the root's count always passes */
    uint32_t child[NodeCount];               /* first child, or NodeCount + symbol for a leaf */
    uint32_t parent[NodeCount + SymbolCount]; /* parent of each node; then the leaf of each symbol; root's is 0 */
    uint16_t lastOfCount[LastOfCountMask + 1]; /* by count (mod 1024): where its run of nodes last ended; a hint, checked before use */
    uint32_t twoLevels[2 * NodeCount];
} HuffmanTree;

/* The two-level entry of a walk that reaches leaf node. */
__attribute__((always_inline)) inline uint32_t leafEntry(size_t node) { return (uint32_t)(LeafAt + node); }

/* The two-level entry of a walk that arrives at node. */
__attribute__((always_inline)) inline uint32_t twoLevelEntry(const HuffmanTree* tree, size_t node)
{
    uint32_t c = tree->child[node];
    return c < NodeCount ? c : leafEntry(node);
}

/* Sets node x's two entries from its children. */
__attribute__((always_inline)) inline void setTwoLevels(HuffmanTree* tree, size_t x)
{
    uint32_t c = tree->child[x];
    uint32_t* two = &tree->twoLevels[2 * x];
    if (c >= NodeCount) {
        two[0] = two[1] = OneLevel + leafEntry(x);
    } else {
        two[0] = twoLevelEntry(tree, c);
        two[1] = twoLevelEntry(tree, c + 1);
    }
}

/* Every symbol at frequency 1, in a balanced tree. */
void initTree(HuffmanTree* tree);

/* Halves every leaf's frequency, rounding up, and rebuilds the internal
** nodes; leaves keep their order. */
void rebuildTree(HuffmanTree* tree);

/* Node n has just reached count k, more than its upper neighbour: it
** changes place with the highest-indexed node of its old count, k - 1,
** taking its children along. Returns its new index. Indices are size_t so
** that they index without being widened first. With leafMap false the
** symbols' leaf entries of parent are left as they are: a decoder finds its
** leaves by walking down, and the next rebuild sets them all again. */
__attribute__((always_inline)) inline size_t exchangeNode(HuffmanTree* tree, size_t n, unsigned k, bool leafMap)
{
    uint32_t* freq = tree->freq;
    uint32_t* child = tree->child;
    uint32_t* parent = tree->parent;
    /* The run of count k - 1 above n is often where the last exchange at
    ** that count left it, a node lower; otherwise it is scanned for. The
    ** scan stops below the root, whose count is above k - 1. */
    uint16_t* last = &tree->lastOfCount[(k - 1) & LastOfCountMask];
    size_t l = *last;
    if (l - n - 1 >= NodeCount - n - 1 || freq[l] != k - 1 || freq[l + 1] < k) {
        l = n + 1;
        while (k > freq[l + 1]) l++;
    }
    *last = (uint16_t)(l - 1);
    freq[n] = k - 1;
    freq[l] = k;
    size_t a = child[n], b = child[l];
    child[l] = (uint32_t)a;
    child[n] = (uint32_t)b;
    if (leafMap) {
        parent[a] = (uint32_t)l;
        parent[b] = (uint32_t)n;
    }
    /* A subtree that moved takes its entries to its new place and changes
    ** its parent's; two leaves that change places change none. */
    if (a < NodeCount || b < NodeCount) {
        if (a < NodeCount) parent[a] = parent[a + 1] = (uint32_t)l;
        if (b < NodeCount) parent[b] = parent[b + 1] = (uint32_t)n;
        uint32_t* two = tree->twoLevels;
        uint32_t n0 = two[2 * n], n1 = two[2 * n + 1];
        if (b < NodeCount) {
            two[2 * n] = two[2 * l];
            two[2 * n + 1] = two[2 * l + 1];
            two[2 * parent[n] + (n & 1)] = (uint32_t)b;
        } else {
            two[2 * n] = two[2 * n + 1] = OneLevel + leafEntry(n);
            two[2 * parent[n] + (n & 1)] = leafEntry(n);
        }
        if (a < NodeCount) {
            two[2 * l] = n0;
            two[2 * l + 1] = n1;
            two[2 * parent[l] + (l & 1)] = (uint32_t)a;
        } else {
            two[2 * l] = two[2 * l + 1] = OneLevel + leafEntry(l);
            two[2 * parent[l] + (l & 1)] = leafEntry(l);
        }
    }
    return l;
}

/* Counts one more at leaf node n and at each node above it: a node that
** overtakes its upper neighbour changes place (exchangeNode, which leafMap
** is passed on to). The root is the one node that passes its upper
** neighbour without an exchange: that is where the count ends, with a
** single test per node. */
__attribute__((always_inline)) inline void countUpFromLeaf(HuffmanTree* tree, size_t n, bool leafMap)
{
    for (;;) {
        unsigned k;
        /* Most nodes keep their place: that path is a loop of its own. */
        while ((k = ++tree->freq[n]) <= tree->freq[n + 1]) n = tree->parent[n];
        if (n == RootNode) break;
        n = tree->parent[exchangeNode(tree, n, k, leafMap)];
    }
}

/* Counts one more occurrence of symbol; rebuilds first when the root has
** reached FreqLimit. */
inline void updateTree(HuffmanTree* tree, unsigned symbol)
{
    if (tree->freq[RootNode] == FreqLimit) rebuildTree(tree);
    countUpFromLeaf(tree, tree->parent[NodeCount + symbol], true);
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
