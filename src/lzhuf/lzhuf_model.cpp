/*
** The adaptive Huffman tree of LZHUF (start, halving rebuild) and the
** position code tables. The per-symbol update is inline in the header.
*/
#include "lzhuf/lzhuf_model.h"

static void setAllTwoLevels(HuffmanTree* tree)
{
    for (unsigned x = 0; x < NodeCount; x++) setTwoLevels(tree, x);
}

void initTree(HuffmanTree* tree)
{
    initPositionTables();
    for (unsigned s = 0; s < SymbolCount; s++) {
        tree->freq[s] = 1;
        tree->child[s] = (NodeCount + s);
        tree->parent[NodeCount + s] = s;
    }
    for (unsigned i = 0, n = SymbolCount; n < NodeCount; i += 2, n++) {
        tree->freq[n] = (tree->freq[i] + tree->freq[i + 1]);
        tree->child[n] = i;
        tree->parent[i] = tree->parent[i + 1] = n;
    }
    tree->freq[NodeCount] = 0;
    tree->parent[RootNode] = 0;
    for (unsigned i = 0; i <= LastOfCountMask; i++) tree->lastOfCount[i] = 0;
    setAllTwoLevels(tree);
}

void rebuildTree(HuffmanTree* tree)
{
    uint32_t* freq = tree->freq;
    uint32_t* child = tree->child;
    uint32_t leafFreq[SymbolCount], leafChild[SymbolCount];
    unsigned leaves = 0;
    for (unsigned i = 0; i < NodeCount; i++) {
        if (child[i] >= NodeCount) {
            leafFreq[leaves] = (freq[i] + 1u) >> 1;
            leafChild[leaves] = child[i];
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
            child[p] = leafChild[leaf++];
        }
    }
    for (unsigned i = 0; i < NodeCount; i++) {
        unsigned c = child[i];
        tree->parent[c] = i;
        if (c < NodeCount) tree->parent[c + 1] = i;
    }
    setAllTwoLevels(tree);
}

uint8_t posUpper[PositionTableSize];
uint8_t posCodeLen[PositionTableSize];

/* The canonical code: values in increasing order, the shorter codes first,
** so that each value's bytes are one run, 2^(8 - length) long. */
void initPositionTables(void)
{
    static const uint8_t codesOfLength[] = {1, 3, 8, 12, 24, 16}; /* lengths 3 to 8 */
    unsigned b = 0, upper = 0;
    for (unsigned length = 3; length <= 8; length++)
        for (unsigned n = codesOfLength[length - 3]; n; n--, upper++)
            for (unsigned k = 1u << (8 - length); k; k--, b++) {
                posUpper[b] = (uint8_t)upper;
                posCodeLen[b] = (uint8_t)length;
            }
}
