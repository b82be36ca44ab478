/*
** The adaptive Huffman tree of LZHUF (start, halving rebuild, the root
** entries of its top levels) and the position code table. The per-symbol
** update is inline in the header.
*/
#include "lzhuf/lzhuf_model.h"

/* Node x now sits at depth, its root entries from first on when depth is
** RootBits or less: records that, sets the entries of a leaf or of a node
** at depth RootBits, and goes on down while there may be top-level nodes
** below x, in their new place or recorded in their old one. */
static void placeNode(HuffmanTree* tree, unsigned x, unsigned depth, unsigned first)
{
    bool wasTop = tree->topDepth[x] <= TopDepth;
    unsigned c = tree->child[x];
    tree->topDepth[x] = depth <= TopDepth ? (uint8_t)depth : (uint8_t)Deep;
    tree->topFirst[x] = (uint8_t)first;
    if (depth <= RootBits && (c >= NodeCount || depth == RootBits)) {
        for (unsigned e = first; e < first + (1u << (RootBits - depth)); e++)
            tree->rootEntry[e] = (uint16_t)(x | depth << RootDepthShift);
    }
    if (c < NodeCount && (depth < RootBits || wasTop)) {
        unsigned half = depth < RootBits ? 1u << (RootBits - 1 - depth) : 0;
        placeNode(tree, c, depth + 1, first);
        placeNode(tree, c + 1, depth + 1, first + half);
    }
}

/* The subtree that now hangs at x is placed there: under a top-level x it
** gets x's root entries; under a deeper one its nodes are recorded Deep. */
static void placeSubtreeAt(HuffmanTree* tree, unsigned x)
{
    unsigned c = tree->child[x];
    if (tree->topDepth[x] <= TopDepth) {
        placeNode(tree, x, tree->topDepth[x], tree->topFirst[x]);
    } else if (c < NodeCount) {
        placeNode(tree, c, RootBits + 1, 0);
        placeNode(tree, c + 1, RootBits + 1, 0);
    }
}

void moveTopSubtrees(HuffmanTree* tree, size_t n, size_t l)
{
    placeSubtreeAt(tree, (unsigned)n);
    placeSubtreeAt(tree, (unsigned)l);
}

/* The parent entries and the top levels from the children, for a tree
** whose nodes have all changed place. */
static void relinkTree(HuffmanTree* tree)
{
    for (unsigned i = 0; i < NodeCount; i++) {
        unsigned c = tree->child[i];
        tree->parent[c] = tree->parent[c + 1] = i;
        tree->topDepth[i] = Deep;
    }
    tree->parent[RootNode] = 0;
    placeNode(tree, RootNode, 0, 0);
}

void initTree(HuffmanTree* tree)
{
    for (unsigned s = 0; s < SymbolCount; s++) {
        tree->freq[s] = 1;
        tree->child[s] = leafChild(s);
    }
    for (unsigned i = 0, n = SymbolCount; n < NodeCount; i += 2, n++) {
        tree->freq[n] = (tree->freq[i] + tree->freq[i + 1]);
        tree->child[n] = i;
    }
    for (unsigned i = NodeCount; i < NodeCount + RunLook; i++) tree->freq[i] = 0;
    relinkTree(tree);
}

void rebuildTree(HuffmanTree* tree)
{
    uint32_t* freq = tree->freq;
    uint32_t* child = tree->child;
    uint32_t leafFreq[SymbolCount], leafChildren[SymbolCount];
    unsigned leaves = 0;
    for (unsigned i = 0; i < NodeCount; i++) {
        if (child[i] >= NodeCount) {
            leafFreq[leaves] = (freq[i] + 1u) >> 1;
            leafChildren[leaves] = child[i];
            leaves++;
        }
    }
    /* Each pair of the lowest nodes left gets a parent, placed above every
    ** node of the same frequency. The halved leaves are in order, and so
    ** are the parents as they are made, so the new order is a merge of the
    ** two: a parent goes first only when its count is below the next
    ** leaf's. Parent m is the pair at 2m and 2m + 1, once both are placed. */
    unsigned leaf = 0, made = 0;
    for (unsigned p = 0; p < NodeCount; p++) {
        unsigned f = 2 * made + 1 < p ? freq[2 * made] + freq[2 * made + 1] : 0;
        if (f && (leaf == SymbolCount || f < leafFreq[leaf])) {
            freq[p] = f;
            child[p] = 2 * made++;
        } else {
            freq[p] = leafFreq[leaf];
            child[p] = leafChildren[leaf++];
        }
    }
    relinkTree(tree);
}

void countLeaf(HuffmanTree* tree, size_t n)
{
    if (tree->freq[RootNode] == FreqLimit) {
        unsigned symbol = leafSymbol(tree->child[n]);
        rebuildTree(tree);
        n = leafOf(tree, symbol);
    }
    countUpFromLeaf(tree, n);
}

/* The canonical code: values in increasing order, the shorter codes first,
** so that each value's bytes are one run, 2^(8 - length) long. */
void initPositionTable(PositionTable* table)
{
    static const uint8_t codesOfLength[] = {1, 3, 8, 12, 24, 16}; /* lengths 3 to 8 */
    unsigned b = 0, upper = 0;
    for (unsigned length = 3; length <= PositionCodeBits; length++)
        for (unsigned n = codesOfLength[length - 3]; n; n--, upper++)
            for (unsigned k = 1u << (PositionCodeBits - length); k; k--, b++) {
                table->upper[b] = (uint8_t)upper;
                table->codeLength[b] = (uint8_t)length;
            }
}
