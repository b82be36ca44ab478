// Hash chains over the last 4096 positions of a buffer: the matches of 3
// to 60 bytes that the LZHUF parsers choose from. Internal to the encoder.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "lzhuf/lzhuf_model.h"

namespace lzhuf_encoder {

struct Match {
    unsigned length = 0;  // 0: none of MinMatch or more
    unsigned distance = 0;
};

// Positions go in with insert, in order; a search sees those inserted.
class MatchFinder {
public:
    // maxChain bounds the candidates tried per search.
    MatchFinder(const uint8_t* buf, size_t size, unsigned maxChain, unsigned enough = MaxMatch)
        : buf_(buf), size_(size), maxChain_(maxChain), enough_(enough), head_(HashSize, 0), prev_(RingSize, 0)
    {
    }

    void insert(size_t i)
    {
        if (i + MinMatch > size_) return;
        uint32_t& head = head_[hash(i)];
        prev_[i & (RingSize - 1)] = head;
        head = (uint32_t)(i + 1);
    }

    // The longest match for i among the positions inserted, the nearest of
    // equal length; i itself must not be inserted yet.
    Match longest(size_t i) const
    {
        Match found[MaxMatch];
        unsigned n = search(i, found);
        return n ? found[n - 1] : Match();
    }

    // Each match for i that is longer than all nearer ones, nearest first:
    // found[k] is the nearest match of more than found[k - 1].length bytes.
    // Returns how many (at most MaxMatch - MinMatch + 1).
    unsigned search(size_t i, Match* found) const
    {
        size_t maxLength = std::min<size_t>(MaxMatch, size_ - i);
        if (maxLength < MinMatch) return 0;
        const uint8_t* here = buf_ + i;
        unsigned length = MinMatch - 1, count = 0;
        unsigned chain = maxChain_;
        for (uint32_t link = head_[hash(i)]; link && chain; chain--) {
            size_t j = link - 1;
            if (i - j > RingSize) break;
            const uint8_t* there = buf_ + j;
            if (there[length] == here[length] && there[0] == here[0] && there[1] == here[1]) {
                unsigned n = 2;
                while (n < maxLength && there[n] == here[n]) n++;
                if (n > length) {
                    length = n;
                    found[count++] = Match{n, (unsigned)(i - j)};
                    if (n == maxLength || n >= enough_) break;
                }
            }
            link = prev_[j & (RingSize - 1)];
        }
        return count;
    }

private:
    static constexpr unsigned HashBits = 15;
    static constexpr unsigned HashSize = 1u << HashBits;

    unsigned hash(size_t i) const
    {
        uint32_t v = (uint32_t)buf_[i] << 16 | (uint32_t)buf_[i + 1] << 8 | buf_[i + 2];
        return (v * 2654435761u) >> (32 - HashBits);
    }

    const uint8_t* buf_;
    size_t size_;
    unsigned maxChain_;
    unsigned enough_;  // a match this long ends the search
    std::vector<uint32_t> head_;  // position + 1 of the newest entry per hash, 0 for none
    std::vector<uint32_t> prev_;  // position + 1 of the next older entry, by ring slot
};

}  // namespace lzhuf_encoder
