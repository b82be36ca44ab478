/*
** The adaptive model of an LZHUF stream, shared by the decoder and the
** encoder: the stream constants, the Huffman tree of 314 symbols with its
** update and rebuild and the table of its first code bits, and the fixed
** prefix code of a position's upper bits.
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

/* The first RootBits code bits index rootEntry: the node that the walk
** from the root reaches with them, a leaf higher up or the node at depth
** RootBits, and its depth, the bits it used. Entries name nodes, not
** symbols, so that an exchange of two leaves changes none of them; only
** when a subtree moves in the levels above RootBits are the entries under
** the two nodes set again. Six bits: more entries cost more to set again
** than they save on the walk. */
enum { RootBits = 6, RootEntries = 1 << RootBits, RootDepthShift = 10, RootNodeMask = (1 << RootDepthShift) - 1 };

/* A node of depth TopDepth or less has more than one root entry under it;
** deeper nodes are recorded as Deep. */
enum { TopDepth = RootBits - 1, Deep = 0xFF };

/* An exchange finds the end of the run of equal counts above a node by
** looking at the next RunLook counts at once, beyond the root too: freq
** has room for them. */
enum { RunLook = 8 };

/* Siblings sit at adjacent indices, the first (bit 0) lower and even, both
** below their parent; frequencies never decrease with the index. A child
** entry of NodeCount or more is a leaf, NodeCount + 2 * symbol: the leaf's
** two "children" are then its symbol's entry of parent and a spare one, so
** that an exchange sets the parents of both children without asking
** whether they are nodes. Entries are 32 bits wide, which loads and stores
** more cheaply than 16. */
typedef struct HuffmanTree {
    uint32_t freq[NodeCount + RunLook];        /* the counts; 0 past the root */
    uint32_t child[NodeCount];                 /* first child, or NodeCount + 2 * symbol for a leaf */
    uint32_t parent[NodeCount + 2 * SymbolCount]; /* parent of each node; then the leaf of each symbol and a spare; root's is 0 */
    uint16_t rootEntry[RootEntries];           /* node | depth << RootDepthShift, by the first RootBits code bits */
    uint8_t topDepth[NodeCount];               /* a node's depth, 0..TopDepth, or Deep */
    uint8_t topFirst[NodeCount];               /* for a node of depth TopDepth or less: its first root entry */
} HuffmanTree;

/* The child entry of a leaf for symbol, and the symbol of a leaf's entry. */
__attribute__((always_inline)) inline uint32_t leafChild(unsigned symbol) { return NodeCount + 2 * symbol; }
__attribute__((always_inline)) inline unsigned leafSymbol(uint32_t child) { return (child - NodeCount) >> 1; }

/* The leaf node of symbol. */
__attribute__((always_inline)) inline size_t leafOf(const HuffmanTree* tree, unsigned symbol)
{
    return tree->parent[leafChild(symbol)];
}

/* Every symbol at frequency 1, in a balanced tree. */
void initTree(HuffmanTree* tree);

/* Halves every leaf's frequency, rounding up, and rebuilds the internal
** nodes; leaves keep their order. */
void rebuildTree(HuffmanTree* tree);

/* Nodes n and l have just exchanged their subtrees, one of them not a
** leaf, and one of n and l is in the top levels: their root entries and
** the depths below them are set again. */
void moveTopSubtrees(HuffmanTree* tree, size_t n, size_t l);

/* Node n has just reached count k, more than its upper neighbour: it
** changes place with the highest-indexed node of its old count, k - 1,
** taking its children along. Returns its new index. Indices are size_t so
** that they index without being widened first. */
__attribute__((always_inline)) inline size_t exchangeNode(HuffmanTree* tree, size_t n, unsigned k)
{
    uint32_t* freq = tree->freq;
    uint32_t* child = tree->child;
    uint32_t* parent = tree->parent;
    /* The run of count k - 1 that n has passed starts at n + 1; counts
    ** past it are higher, up to the root, and 0 beyond it. */
    unsigned run = 0;
    for (unsigned j = 1; j <= RunLook; j++) run += freq[n + j] == k - 1;
    size_t l = n + run;
    if (run == RunLook)
        while (freq[l + 1] == k - 1) l++;
    freq[n] = k - 1;
    freq[l] = k;
    size_t a = child[n], b = child[l];
    child[l] = (uint32_t)a;
    child[n] = (uint32_t)b;
    parent[a] = parent[a + 1] = (uint32_t)l;
    parent[b] = parent[b + 1] = (uint32_t)n;
    /* Two leaves that change places change no root entry, nor does a
    ** subtree that moves below the top levels. */
    bool top = (tree->topDepth[n] & tree->topDepth[l]) <= TopDepth;
    bool moved = (a < b ? a : b) < NodeCount;
    if (top & moved) moveTopSubtrees(tree, n, l);
    return l;
}

/* Counts one more at leaf node n and at each node above it: a node that
** overtakes its upper neighbour changes place (exchangeNode). The climb
** ends on the root's index, which is known as soon as the parent is
** loaded, not on a count: a mispredicted end then costs less. */
__attribute__((always_inline)) inline void countUpFromLeaf(HuffmanTree* tree, size_t n)
{
    while (n != RootNode) {
        unsigned k = ++tree->freq[n];
        if (k > tree->freq[n + 1]) n = exchangeNode(tree, n, k);
        n = tree->parent[n];
    }
    tree->freq[RootNode]++;
}

/* countUpFromLeaf for leaf node n at depth, as a walk down has found it:
** the levels are counted off, so that the end of the loop is known before
** its loads are done, until an exchange moves the climb elsewhere. */
__attribute__((always_inline)) inline void countUpLevels(HuffmanTree* tree, size_t n, unsigned depth)
{
    for (; depth; depth--) {
        unsigned k = ++tree->freq[n];
        if (k > tree->freq[n + 1]) {
            countUpFromLeaf(tree, tree->parent[exchangeNode(tree, n, k)]);
            return;
        }
        n = tree->parent[n];
    }
    tree->freq[RootNode]++;
}

/* Counts one more at leaf node n, its symbol's leaf; rebuilds first when
** the root has reached FreqLimit. */
void countLeaf(HuffmanTree* tree, size_t n);

/* Counts one more occurrence of symbol. */
inline void updateTree(HuffmanTree* tree, unsigned symbol) { countLeaf(tree, leafOf(tree, symbol)); }

/* A position's upper 6 bits have a prefix code of 3 to 8 bits; indexed by
** the next 8 code bits, the table gives the upper bits and the code's
** length. initPositionTable builds it (it never changes), as 256 bytes of
** table would make the program file that much larger. */
enum { PositionLowBits = 6, PositionCodeBits = 8, PositionTableSize = 1 << PositionCodeBits };
typedef struct PositionTable {
    uint8_t upper[PositionTableSize];      /* the upper 6 bits of the position */
    uint8_t codeLength[PositionTableSize]; /* the length of their code, 3 to 8 */
} PositionTable;
void initPositionTable(PositionTable* table);

#endif
