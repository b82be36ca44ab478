// The adaptive model shared by decoder and encoder: the position code, the
// tree's start, the exchange of a node that overtakes its neighbours, the
// halving rebuild and its timing, and the invariants kept through long runs
// of updates.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "lzhuf/lzhuf_model.h"
#include "test_data.h"

namespace {

// The code of symbol as the decoder walks it: first bit first.
std::string codeOf(const HuffmanTree& t, unsigned symbol)
{
    std::string code;
    for (size_t n = leafOf(&t, symbol); n != RootNode; n = t.parent[n])
        code.insert(code.begin(), n == t.child[t.parent[n]] ? '0' : '1');
    return code;
}

// The root entries and the depths of the top levels, against walks from
// the root; empty when they agree.
std::string brokenTopLevels(const HuffmanTree& t)
{
    for (unsigned e = 0; e < RootEntries; e++) {
        unsigned node = RootNode, depth = 0;
        while (t.child[node] < NodeCount && depth < RootBits) node = t.child[node] + (e >> (RootBits - 1 - depth++) & 1);
        if (t.rootEntry[e] != (node | depth << RootDepthShift)) return "root entry " + std::to_string(e);
    }
    std::vector<unsigned> depth(NodeCount, 0), first(NodeCount, 0);
    for (unsigned n = RootNode; n-- > 0;) {
        unsigned p = t.parent[n], bit = n - t.child[p];
        depth[n] = depth[p] + 1;
        first[n] = first[p] + (depth[n] <= RootBits ? bit << (RootBits - depth[n]) : 0);
    }
    for (unsigned n = 0; n < NodeCount; n++) {
        bool top = depth[n] <= TopDepth;
        if (t.topDepth[n] != (top ? depth[n] : (unsigned)Deep)) return "depth of node " + std::to_string(n);
        if (top && t.topFirst[n] != first[n]) return "first root entry of node " + std::to_string(n);
    }
    return "";
}

// Every property the exchange and the rebuild rely on; empty when all hold.
std::string brokenInvariant(const HuffmanTree& t)
{
    for (unsigned i = NodeCount; i < NodeCount + RunLook; i++)
        if (t.freq[i] != 0) return "the counts past the root";
    if (t.parent[RootNode] != 0) return "root's parent entry";
    for (unsigned n = 0; n + 1 < NodeCount; n++)
        if (t.freq[n] > t.freq[n + 1]) return "order at " + std::to_string(n);
    std::vector<int> leaves(SymbolCount, 0);
    for (unsigned n = 0; n < NodeCount; n++) {
        unsigned c = t.child[n];
        if (c >= NodeCount) {
            if ((c - NodeCount) % 2 || leafSymbol(c) >= SymbolCount) return "leaf value at " + std::to_string(n);
            leaves[leafSymbol(c)]++;
            if (t.parent[c] != n) return "leaf map of node " + std::to_string(n);
            continue;
        }
        if (c + 1 >= n) return "children not below node " + std::to_string(n);
        if (t.freq[n] != t.freq[c] + t.freq[c + 1]) return "sum at " + std::to_string(n);
        if (t.parent[c] != n || t.parent[c + 1] != n) return "parents of node " + std::to_string(n);
    }
    for (unsigned s = 0; s < SymbolCount; s++)
        if (leaves[s] != 1) return "symbol " + std::to_string(s) + " has " + std::to_string(leaves[s]) + " leaves";
    return brokenTopLevels(t);
}

TEST(HuffmanTree, StartsBalancedWithEveryCountOne)
{
    HuffmanTree t;
    initTree(&t);
    EXPECT_EQ(brokenInvariant(t), "");
    EXPECT_EQ(t.freq[RootNode], SymbolCount);
    EXPECT_EQ(codeOf(t, 'A'), "111001101");
    EXPECT_EQ(codeOf(t, 0), "110001100");
    EXPECT_EQ(codeOf(t, 313), "11000101");
}

// Where each code length begins and ends, in the next 8 code bits.
TEST(PositionCode, UpperBitsAndLengthsByByteRange)
{
    PositionTable table;
    initPositionTable(&table);
    const struct {
        unsigned byte, upper, length;
    } edges[] = {{0x00, 0, 3},  {0x1F, 0, 3},  {0x20, 1, 4},  {0x2F, 1, 4},  {0x30, 2, 4},  {0x4F, 3, 4},
                 {0x50, 4, 5},  {0x57, 4, 5},  {0x58, 5, 5},  {0x8F, 11, 5}, {0x90, 12, 6}, {0x93, 12, 6},
                 {0x94, 13, 6}, {0xBF, 23, 6}, {0xC0, 24, 7}, {0xC1, 24, 7}, {0xC2, 25, 7}, {0xEF, 47, 7},
                 {0xF0, 48, 8}, {0xF1, 49, 8}, {0xFF, 63, 8}};
    for (const auto& e : edges) {
        EXPECT_EQ(table.upper[e.byte], e.upper) << std::hex << e.byte;
        EXPECT_EQ(table.codeLength[e.byte], e.length) << std::hex << e.byte;
    }
}

TEST(HuffmanTree, OvertakingNodeChangesPlaceWithTheHighestOfItsOldCount)
{
    HuffmanTree t;
    initTree(&t);
    updateTree(&t, 0);
    // All 314 leaves had count 1; the nearest is leaf 1, the highest 313.
    EXPECT_EQ(leafOf(&t, 0), 313u);
    EXPECT_EQ(leafOf(&t, 313), 0u);
    EXPECT_EQ(t.freq[313], 2);
    EXPECT_EQ(t.freq[0], 1);
    EXPECT_EQ(t.freq[RootNode], SymbolCount + 1);
    EXPECT_EQ(brokenInvariant(t), "");
}

TEST(HuffmanTree, NodeThatDoesNotPassItsNeighbourKeepsItsPlace)
{
    HuffmanTree t;
    initTree(&t);
    updateTree(&t, 313);  // the highest leaf: its count 2 equals node 314's
    EXPECT_EQ(leafOf(&t, 313), 313u);
    EXPECT_EQ(t.freq[313], 2);
    EXPECT_EQ(codeOf(t, 313), "11000101");
    EXPECT_EQ(brokenInvariant(t), "");
}

TEST(HuffmanTree, RebuildHalvesLeafCountsRoundingUp)
{
    HuffmanTree t;
    initTree(&t);
    updateTree(&t, 'b');
    for (int i = 0; i < 2; i++) updateTree(&t, 'c');
    for (int i = 0; i < 3; i++) updateTree(&t, 'd');
    rebuildTree(&t);
    EXPECT_EQ(brokenInvariant(t), "");
    EXPECT_EQ(t.freq[leafOf(&t, 'a')], 1);
    EXPECT_EQ(t.freq[leafOf(&t, 'b')], 1);
    EXPECT_EQ(t.freq[leafOf(&t, 'c')], 2);
    EXPECT_EQ(t.freq[leafOf(&t, 'd')], 2);
    // Leaves keep their order: the counted ones stay at the top.
    EXPECT_GT(leafOf(&t, 'd'), leafOf(&t, 'b'));
    EXPECT_GT(leafOf(&t, 'c'), leafOf(&t, 'b'));
}

TEST(HuffmanTree, RebuiltNodeGoesAboveNodesOfEqualCount)
{
    HuffmanTree t;
    initTree(&t);
    for (int i = 0; i < 3; i++) updateTree(&t, 'z');  // count 4, halved to 2
    rebuildTree(&t);
    // The first pair of leaves (1 + 1) makes a node of count 2: it goes
    // above 'z', the highest leaf, which keeps index 313.
    EXPECT_EQ(leafOf(&t, 'z'), 313u);
    EXPECT_EQ(t.freq[313], 2);
    EXPECT_EQ(t.child[314], 0);
    EXPECT_EQ(t.freq[314], 2);
}

TEST(HuffmanTree, FirstRebuildComesWithTheUpdateOfSymbol32455)
{
    HuffmanTree t;
    initTree(&t);
    for (int i = 1; i <= 32454; i++) updateTree(&t, (unsigned)(i * 7 % SymbolCount));
    EXPECT_EQ(t.freq[RootNode], FreqLimit);
    updateTree(&t, 5);
    EXPECT_LT(t.freq[RootNode], FreqLimit / 2 + SymbolCount);
    EXPECT_EQ(brokenInvariant(t), "");
}

// The rebuild as first described: halve the leaves in place, then insert
// each new parent above every node of its count, moving the rest up.
void rebuildByInsertion(HuffmanTree& t)
{
    unsigned j = 0;
    for (unsigned i = 0; i < NodeCount; i++)
        if (t.child[i] >= NodeCount) {
            t.freq[j] = (t.freq[i] + 1) / 2;
            t.child[j] = t.child[i];
            j++;
        }
    for (unsigned i = 0, n = SymbolCount; n < NodeCount; i += 2, n++) {
        uint32_t f = t.freq[i] + t.freq[i + 1];
        unsigned k = n;
        while (f < t.freq[k - 1]) k--;
        for (unsigned m = n; m > k; m--) {
            t.freq[m] = t.freq[m - 1];
            t.child[m] = t.child[m - 1];
        }
        t.freq[k] = f;
        t.child[k] = i;
    }
}

// Counts that tie across leaves and parents in many ways, at every rebuild
// of a long skewed run.
TEST(HuffmanTree, RebuildPlacesEveryNodeAsInsertionWould)
{
    HuffmanTree t;
    initTree(&t);
    testdata::SeededNumbers numbers{3};
    int rebuilds = 0;
    for (int i = 0; i < 300000; i++) {
        uint32_t seed = numbers.next();
        unsigned symbol = (seed >> 8) % (1 + (seed >> 24) % SymbolCount);
        if (t.freq[RootNode] == FreqLimit) {
            HuffmanTree expected = t;
            rebuildByInsertion(expected);
            rebuildTree(&t);
            ASSERT_EQ(0, std::memcmp(expected.freq, t.freq, NodeCount * sizeof t.freq[0])) << "rebuild " << rebuilds;
            ASSERT_EQ(0, std::memcmp(expected.child, t.child, sizeof t.child)) << "rebuild " << rebuilds;
            ASSERT_EQ(brokenInvariant(t), "") << "rebuild " << rebuilds;
            rebuilds++;
        }
        updateTree(&t, symbol);
    }
    EXPECT_GT(rebuilds, 5);
}

TEST(HuffmanTree, KeepsItsInvariantsThroughManyUpdatesAndRebuilds)
{
    HuffmanTree t;
    initTree(&t);
    testdata::SeededNumbers numbers{7};
    for (int i = 0; i < 200000; i++) {
        uint32_t seed = numbers.next();
        // Skewed: low symbols far more often, so that codes get long.
        unsigned symbol = (seed >> 8) % (1 + (seed >> 24) % SymbolCount);
        updateTree(&t, symbol);
        if (i % 997 == 0) {
            ASSERT_EQ(brokenInvariant(t), "") << "after update " << i;
        }
    }
    EXPECT_EQ(brokenInvariant(t), "");
}

}  // namespace
