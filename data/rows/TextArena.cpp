#include "data/rows/TextArena.h"
#include "platform/Memory.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <utility>

TextArena::Slot *TextArena::emptySlots()
{
    // Read only: an arena writes into a table of its own.
    static Slot none[kSlots];
    return none;
}

char **TextArena::emptyBlocks()
{
    static char *none[kSlots];
    return none;
}

TextArena::TextArena(TextArena &&o) noexcept
    : slots_(std::exchange(o.slots_, emptySlots())), blocks_(std::exchange(o.blocks_, emptyBlocks())),
      size_(std::exchange(o.size_, 0)), held_(std::exchange(o.held_, 0))
{
}

TextArena &TextArena::operator=(TextArena &&o) noexcept
{
    if (this != &o) {
        release();
        slots_ = std::exchange(o.slots_, emptySlots());
        blocks_ = std::exchange(o.blocks_, emptyBlocks());
        size_ = std::exchange(o.size_, 0);
        held_ = std::exchange(o.held_, 0);
    }
    return *this;
}

TextArena::~TextArena()
{
    release();
}

void TextArena::release()
{
    if (slots_ == emptySlots())
        return;
    freeFrom(0, kSlots);
    delete[] slots_;
    delete[] blocks_;
    slots_ = emptySlots();
    blocks_ = emptyBlocks();
    size_ = held_ = 0;
}

std::size_t TextArena::claim(std::size_t least, std::size_t most, std::size_t &got)
{
    if (room() < least)
        startBlock(least);
    got = std::min(most, room());
    const std::size_t offset = size_;
    size_ += got;
    return offset;
}

std::size_t TextArena::moveToFreshBlock(std::size_t rowStart, std::size_t more)
{
    const std::size_t begun = size_ - rowStart;
    const char *from = at(rowStart);
    startBlock(begun + more);
    // The row's bytes so far stay where they were too, unused from now on:
    // nobody was told of them.
    if (begun)
        std::memcpy(at(size_), from, begun);
    const std::size_t start = size_;
    size_ += begun;
    return start;
}

void TextArena::startBlock(std::size_t bytes)
{
    if (slots_ == emptySlots()) {
        slots_ = new Slot[kSlots];
        blocks_ = new char *[kSlots]();
    }
    const std::size_t blocks = std::max<std::size_t>(1, (bytes + kBlock - 1) / kBlock);
    std::size_t first = (size_ + kBlock - 1) / kBlock;
    // An allocation the end has reached into holds text before the end:
    // the fresh block comes after it.
    while (first < kSlots && slots_[first].at && !slots_[first].owns)
        first = slots_[first].end / kBlock;
    if (first + blocks >= kSlots)
        throw std::bad_alloc();
    const Slot &held = slots_[first];
    if (!(held.at && held.end - first * kBlock >= bytes)) {
        // Nothing lies at or after `first`: what is there is left from
        // text dropped, and may go.
        freeFrom(first, blocks);
        // Past the first block, the text is read again and again by sorts
        // and lists: on large pages it costs far fewer address lookups. The
        // first block, which the first rows shown are written into, is
        // left to small pages, whose faults never wait on the system
        // making a large page free.
        char *memory = first == 0 ? static_cast<char *>(std::malloc(blocks * kBlock))
                                  : static_cast<char *>(std::aligned_alloc(kLargePage, blocks * kBlock));
        if (memory && first != 0)
            Platform::Memory::adviseLargePages(memory, blocks * kBlock);
        if (!memory)
            throw std::bad_alloc();
        held_ += blocks * kBlock;
        for (std::size_t i = 0; i < blocks; ++i) {
            slots_[first + i] = {memory + i * kBlock, (first + blocks) * kBlock, i == 0};
            blocks_[first + i] = memory + i * kBlock;
        }
    }
    size_ = first * kBlock;
}

void TextArena::freeFrom(std::size_t slot, std::size_t count)
{
    // Every allocation that begins among the blocks, with all its blocks.
    for (std::size_t i = slot; i < slot + count && i < kSlots; ++i) {
        if (!slots_[i].owns)
            continue;
        const std::size_t end = slots_[i].end / kBlock;
        std::free(slots_[i].at);
        held_ -= (end - i) * kBlock;
        for (std::size_t j = i; j < end; ++j) {
            slots_[j] = {};
            blocks_[j] = nullptr;
        }
        count = std::max(count, end - slot);
    }
}

void TextArena::shrinkToFit()
{
    if (slots_ == emptySlots())
        return;
    // The last allocation in use may reach on past the end.
    std::size_t first = (size_ + kBlock - 1) / kBlock;
    while (first < kSlots && slots_[first].at && !slots_[first].owns)
        first = slots_[first].end / kBlock;
    if (first < kSlots)
        freeFrom(first, kSlots - first);
}
