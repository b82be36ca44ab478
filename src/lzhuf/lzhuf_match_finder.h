// The input as the LZHUF parsers see it, held in a sliding window, and the
// hash chains over its last 4096 positions: the matches of 3 to 60 bytes
// that the parsers choose from. Internal to the encoder.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "lzhuf/lzhuf_encoder.h"
#include "lzhuf/lzhuf_model.h"

namespace lzhuf_encoder {

// RingStart spaces, then the source's bytes: positions count from the
// first space, and those from RingSize before the position being coded to
// Ahead after it are held.
class InputWindow {
public:
    // A block of the cheapest-way parse, with room for the matches that
    // end past it and the three bytes that a hash reads.
    static constexpr size_t Ahead = (1 << 14) + 4 * MaxMatch;

    // end: RingStart plus the input's size.
    InputWindow(size_t end, const LzhufSource& source) : end_(end), source_(source), bytes_(RingSize + 4 * Ahead)
    {
        std::memset(bytes_.data(), ' ', RingStart);
        filled_ = RingStart;
    }

    // Makes the positions from i - RingSize (or 0) to i + Ahead (or the
    // end) readable; i never goes back. False once the source has failed.
    bool reach(size_t i)
    {
        if (i + Ahead <= filled_ || filled_ == end_) return status_ == LzhufStatus::Done;
        return slide(i);
    }

    const uint8_t* at(size_t i) const { return bytes_.data() + (i - base_); }
    uint8_t operator[](size_t i) const { return bytes_[i - base_]; }
    size_t end() const { return end_; }
    const uint8_t* data() const { return bytes_.data(); }
    size_t base() const { return base_; }
    LzhufStatus status() const { return status_; }

private:
    bool slide(size_t i)
    {
        if (status_ != LzhufStatus::Done) return false;
        size_t keep = i > RingSize ? i - RingSize : 0;
        if (keep > base_) {
            std::memmove(bytes_.data(), at(keep), filled_ - keep);
            base_ = keep;
        }
        while (filled_ < end_ && filled_ - base_ < bytes_.size()) {
            size_t room = std::min(end_ - filled_, bytes_.size() - (filled_ - base_));
            long got = source_(bytes_.data() + (filled_ - base_), room);
            if (got <= 0 || (size_t)got > room) {
                status_ = got == 0 ? LzhufStatus::SourceShort : LzhufStatus::SourceFailed;
                return false;
            }
            filled_ += (size_t)got;
        }
        return true;
    }

    size_t end_;
    const LzhufSource& source_;
    std::vector<uint8_t> bytes_;
    size_t base_ = 0;    // the position of bytes_[0]
    size_t filled_ = 0;  // the positions below it are held
    LzhufStatus status_ = LzhufStatus::Done;
};

struct Match {
    unsigned length = 0;  // 0: none of MinMatch or more
    unsigned distance = 0;
};

// Positions go in with insert, in order; a search sees those inserted.
// Every position it reads must be within the window's reach.
class MatchFinder {
public:
    // maxChain bounds the candidates tried per search.
    MatchFinder(const InputWindow& window, unsigned maxChain, unsigned enough = MaxMatch)
        : window_(window), size_(window.end()), maxChain_(maxChain), enough_(enough), head_(HashSize, 0),
          prev_(RingSize, 0)
    {
    }

    void insert(size_t i)
    {
        if (i + MinMatch > size_) return;
        uint32_t& head = head_[hash(window_.at(i))];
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
        const uint8_t* data = window_.data();
        const size_t base = window_.base();
        const uint8_t* here = data + (i - base);
        unsigned length = MinMatch - 1, count = 0;
        unsigned chain = maxChain_;
        for (uint32_t link = head_[hash(here)]; link && chain; chain--) {
            size_t j = link - 1;
            if (i - j > RingSize) break;
            const uint8_t* there = data + (j - base);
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

    static unsigned hash(const uint8_t* at)
    {
        uint32_t v = (uint32_t)at[0] << 16 | (uint32_t)at[1] << 8 | at[2];
        return (v * 2654435761u) >> (32 - HashBits);
    }

    const InputWindow& window_;
    size_t size_;
    unsigned maxChain_;
    unsigned enough_;  // a match this long ends the search
    std::vector<uint32_t> head_;  // position + 1 of the newest entry per hash, 0 for none
    std::vector<uint32_t> prev_;  // position + 1 of the next older entry, by ring slot
};

}  // namespace lzhuf_encoder
