#pragma once

#include <cstddef>
#include <cstring>

// The text of a snapshot's rows, in blocks of the heap that never move:
// another thread may go on reading the text it was told of while this one
// adds more (the window shows the first pupils while the rest are read),
// and a few threads may each write into a piece of their own (a register
// read in parts). Text is found by its offset, as if the blocks lay one
// after the other; a piece handed out, and so a row's text, always lies
// within one block, and is one run of memory. A block is kBlock bytes; a
// row longer than that gets a block as long as it, which takes the
// offsets of as many blocks. Nothing is set aside beyond the blocks
// allocated, and only their pages written to cost memory. Every way of
// growing throws std::bad_alloc when there is no memory, or when the text
// would pass kMostBytes.
class TextArena {
public:
    static constexpr std::size_t kBlock = std::size_t(4) << 20;
    static constexpr std::size_t kLargePage = std::size_t(2) << 20; // the alignment a large page needs here
    static constexpr std::size_t kMostBytes = std::size_t(4) << 30;

    TextArena() = default;
    TextArena(const TextArena &) = delete;
    TextArena &operator=(const TextArena &) = delete;
    TextArena(TextArena &&o) noexcept;
    TextArena &operator=(TextArena &&o) noexcept;
    ~TextArena();

    // The offset after the last byte handed out; the text's own bytes and
    // what was left unused at the ends of blocks.
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    // Bytes of the blocks held.
    std::size_t capacity() const { return held_; }

    // Where the text at `offset` lies; a piece handed out runs on from
    // there. The offset after a piece's end is found only inside its block.
    const char *at(std::size_t offset) const { return blocks_[offset / kBlock] + offset % kBlock; }
    char *at(std::size_t offset) { return blocks_[offset / kBlock] + offset % kBlock; }

    // Bytes that can follow the end in the same block.
    std::size_t room() const
    {
        const Slot &s = slots_[size_ / kBlock];
        return s.at ? s.end - size_ : 0;
    }
    // Adds n bytes at the end (n <= room()).
    void appendInBlock(const char *src, std::size_t n)
    {
        std::memcpy(at(size_), src, n);
        size_ += n;
    }
    // A piece of at least `least` and at most `most` bytes at the end, in
    // one block; returns its offset and sets `got` to its length. What the
    // block before had left goes unused when it is less than `least`.
    std::size_t claim(std::size_t least, std::size_t most, std::size_t &got);
    // The bytes from `rowStart` to the end move to a block with room for
    // `more` after them; returns where they begin now. For a row being
    // written that would not fit in its block.
    std::size_t moveToFreshBlock(std::size_t rowStart, std::size_t more);

    // Drops the text from n on, keeping the blocks for what comes next.
    void truncate(std::size_t n)
    {
        if (n < size_)
            size_ = n;
    }
    void clear() { size_ = 0; }
    // Frees the blocks past the end. The text before it stays where it is.
    void shrinkToFit();

private:
    // One more than the blocks, empty: the end may be kMostBytes.
    static constexpr std::size_t kSlots = kMostBytes / kBlock + 1;
    // The memory of the offsets of one block: where they begin, and the
    // offset where the allocation they lie in ends; `owns` on the first
    // block of an allocation.
    struct Slot {
        char *at = nullptr;
        std::size_t end = 0;
        bool owns = false;
    };
    // Sets the end at a block of its own with room for `bytes`.
    void startBlock(std::size_t bytes);
    void freeFrom(std::size_t slot, std::size_t count);
    void release();

    // Never moved once allocated, so that reading needs no lock while
    // blocks are added; an arena without blocks points at a table of none.
    // Where each block's memory is, apart, for at() to find it at once.
    Slot *slots_ = emptySlots();
    char **blocks_ = emptyBlocks();
    std::size_t size_ = 0;
    std::size_t held_ = 0;
    static Slot *emptySlots();
    static char **emptyBlocks();
};
