#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

#include "data/rows/Prefault.h"
#include "data/rows/ShortCopy.h"

#include <sys/mman.h>

// A growable array of trivially copyable values. Small arrays live on the
// heap; a large one (a snapshot of a million pupils holds a few) is mapped
// from the system: a range of addresses far larger than it is set aside at
// once, and growing it only makes more of that range usable, so its values
// never move. Another thread may therefore go on reading the values it was
// told of while this one appends (the snapshot a window shows while its
// rows are still being read). The pages come in huge pages where the
// system offers them: filling the array takes one page fault for every two
// megabytes instead of one for every four kilobytes, and freeing it
// returns them at once. An array that grows by appending keeps the next
// step usable beyond its capacity, its pages faulted in on another thread
// while this one fills the step before; shrinkToFit() gives it back.
template <typename T>
class PodBuffer {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    PodBuffer() = default;
    PodBuffer(const PodBuffer &) = delete;
    PodBuffer &operator=(const PodBuffer &) = delete;
    PodBuffer(PodBuffer &&o) noexcept
        : data_(o.data_), size_(o.size_), capacity_(o.capacity_), mapped_(o.mapped_), reserved_(o.reserved_)
    {
        o.data_ = nullptr;
        o.size_ = o.capacity_ = o.mapped_ = o.reserved_ = 0;
    }
    PodBuffer &operator=(PodBuffer &&o) noexcept
    {
        if (this != &o) {
            release();
            data_ = o.data_;
            size_ = o.size_;
            capacity_ = o.capacity_;
            mapped_ = o.mapped_;
            reserved_ = o.reserved_;
            o.data_ = nullptr;
            o.size_ = o.capacity_ = o.mapped_ = o.reserved_ = 0;
        }
        return *this;
    }
    ~PodBuffer() { release(); }

    std::size_t size() const { return size_; }
    std::size_t capacity() const { return capacity_; }
    bool empty() const { return size_ == 0; }
    const T *data() const { return data_; }
    T *data() { return data_; }
    const T &operator[](std::size_t i) const { return data_[i]; }
    T &operator[](std::size_t i) { return data_[i]; }

    void reserve(std::size_t n)
    {
        if (n > capacity_)
            resize(n);
    }

    void push_back(const T &v)
    {
        if (size_ == capacity_)
            grow(size_ + 1);
        data_[size_++] = v;
    }

    void append(const T *src, std::size_t n)
    {
        if (size_ + n > capacity_)
            grow(size_ + n);
        ShortCopy::copy(data_ + size_, src, n * sizeof(T));
        size_ += n;
    }

    // n more values at the end, left as they are for the caller to write;
    // grows as appending does.
    T *extend(std::size_t n)
    {
        if (size_ + n > capacity_)
            grow(size_ + n);
        T *at = data_ + size_;
        size_ += n;
        return at;
    }

    // The values up to n (n <= capacity()) were written through data():
    // they are the array's now.
    void setWrittenSize(std::size_t n) { size_ = n; }

    // Capacity for n values, of which only a few will be written: a mapped
    // array's new pages come only as they are written to.
    void reserveUntouched(std::size_t n)
    {
        if (n > capacity_)
            resize(n, Pages::Untouched);
    }

    void erase(std::size_t at, std::size_t n = 1)
    {
        std::memmove(data_ + at, data_ + at + n, (size_ - at - n) * sizeof(T));
        size_ -= n;
    }

    void insert(std::size_t at, const T &v)
    {
        if (size_ == capacity_)
            grow(size_ + 1);
        std::memmove(data_ + at + 1, data_ + at, (size_ - at) * sizeof(T));
        data_[at] = v;
        ++size_;
    }

    void clear() { size_ = 0; }
    // Drops the values from n on, keeping the memory for the next ones.
    void truncate(std::size_t n)
    {
        if (n < size_)
            size_ = n;
    }

    // n copies of v, in place of what there was.
    void assign(std::size_t n, const T &v)
    {
        clear();
        reserve(n);
        std::fill_n(data_, n, v);
        size_ = n;
    }

    // Maps the array now, however small it is, so that its values stay
    // where they are from the first one on.
    void mapNow()
    {
        if (!mapped_)
            resize(std::max(capacity_, kMapFrom / sizeof(T) + 1));
    }
    bool isMapped() const { return mapped_ != 0; }

    // Gives back what growing reserved beyond the size.
    void shrinkToFit()
    {
        if (size_ == 0 || (mapped_ ? mapped_ == mappedSize(size_ * sizeof(T)) : capacity_ == size_))
            return;
        resize(size_, Pages::GivenBack);
    }

private:
    static constexpr std::size_t kMapFrom = std::size_t(1) << 20;
    static constexpr std::size_t kHugePage = std::size_t(2) << 20;
    static constexpr std::size_t kStep = std::size_t(8) << 20;
    // How far ahead of the capacity an appended array's pages are faulted
    // in: enough for the helpers to keep ahead of a register being read,
    // little enough not to weigh at the peak of the read.
    static constexpr std::size_t kAhead = std::size_t(4) << 20;

    // A mapped array grows by a step at a time, which moves nothing; a
    // step is a sixteenth of what it holds, between one huge page and
    // kStep, so that what is usable but not yet used stays small (at five
    // million pupils a larger step showed as 3% more memory at the open's
    // peak).
    static std::size_t stepAfter(std::size_t bytes) { return std::clamp(bytes / 16, kHugePage, kStep); }

    void grow(std::size_t need)
    {
        // The step made usable ahead the last time becomes capacity, and
        // the next one is made usable and faulted in ahead, while this one
        // is filled. Faulting in the very step about to be filled had the
        // filling thread meet the other at the same pages and clear a third
        // of them itself (a million pupils read in a fresh process).
        if (mapped_) {
            std::size_t n = capacity_ + stepAfter(capacity_ * sizeof(T)) / sizeof(T);
            if (n < need)
                n = need;
            resize(n, Pages::FaultedInAhead);
            return;
        }
        // Doubling for values added one by one; a block of them added at
        // once gets just what it needs.
        resize(std::max(capacity_ ? capacity_ * 2 : 64, need));
    }

    static std::size_t mappedSize(std::size_t bytes) { return (bytes + kHugePage - 1) / kHugePage * kHugePage; }

    // Addresses set aside for one mapped array: more than any array of a
    // register's snapshot needs (its text stops at 2 GB), and still a
    // small part of what a process may address.
    static constexpr std::size_t kReserve = std::size_t(64) << 30;

    // How a resize treats the pages: what grows usable is faulted in on
    // the helpers (FaultedIn); growing by appending also makes the next
    // step usable and faulted in ahead (FaultedInAhead); or the new pages
    // come only as they are written to (Untouched). Shrinking gives the
    // pages past the new end back (GivenBack), and a failure to map leaves
    // the array as it was instead of throwing.
    enum class Pages { FaultedIn, FaultedInAhead, Untouched, GivenBack };

    // To capacity n (n >= size_). A mapped block stays where it is, usable
    // only ever in whole huge pages, so shrinking it a little keeps it as
    // it is. What is usable beyond the capacity after growing ahead stays
    // so until the array shrinks.
    void resize(std::size_t n, Pages pages = Pages::FaultedIn)
    {
        const bool shrinking = pages == Pages::GivenBack;
        const bool ahead = pages == Pages::FaultedInAhead;
        const std::size_t bytes = n * sizeof(T);
        if (mapped_ || bytes >= kMapFrom) {
            const std::size_t want = mappedSize(bytes);
            const std::size_t usable = ahead ? want + std::min(stepAfter(want), kAhead) : want;
            if (usable <= mapped_ && !(shrinking && want < mapped_)) {
                capacity_ = want / sizeof(T);
                return;
            }
            if (!mapped_) {
                // Set aside, then made usable: addresses set aside cost no
                // memory, and the system counts only what is made usable.
                const std::size_t reserve = std::max(kReserve, usable);
                void *p = ::mmap(nullptr, reserve, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
                if (p == MAP_FAILED) {
                    if (shrinking)
                        return;
                    throw std::bad_alloc();
                }
                if (::mprotect(p, usable, PROT_READ | PROT_WRITE) != 0) {
                    ::munmap(p, reserve);
                    if (shrinking)
                        return;
                    throw std::bad_alloc();
                }
                ::madvise(p, reserve, MADV_HUGEPAGE);
                if (data_) {
                    std::memcpy(p, data_, size_ * sizeof(T));
                    std::free(data_);
                }
                data_ = static_cast<T *>(p);
                reserved_ = reserve;
                if (ahead)
                    Prefault::ahead(static_cast<char *>(p) + want, usable - want);
            } else if (usable > mapped_) {
                char *from = reinterpret_cast<char *>(data_) + mapped_;
                if (usable > reserved_ || ::mprotect(from, usable - mapped_, PROT_READ | PROT_WRITE) != 0)
                    throw std::bad_alloc();
                if (!shrinking && pages != Pages::Untouched)
                    Prefault::ahead(from, usable - mapped_);
            } else {
                // The pages past the new end go back to the system. Made
                // unusable first: the thread that faults pages in ahead may
                // still be at them, and would otherwise fault in again
                // those given back a moment before, to stay with the array
                // unused (at a million pupils, 4 MB in some of the opens).
                char *from = reinterpret_cast<char *>(data_) + want;
                ::mprotect(from, mapped_ - want, PROT_NONE);
                ::madvise(from, mapped_ - want, MADV_DONTNEED);
            }
            mapped_ = usable;
            capacity_ = want / sizeof(T);
            return;
        }
        void *p = std::realloc(data_, bytes);
        if (!p) {
            if (shrinking)
                return;
            throw std::bad_alloc();
        }
        data_ = static_cast<T *>(p);
        capacity_ = n;
    }

    void release()
    {
        if (mapped_)
            ::munmap(data_, reserved_);
        else
            std::free(data_);
        data_ = nullptr;
        size_ = capacity_ = mapped_ = reserved_ = 0;
    }

    T *data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
    std::size_t mapped_ = 0;   // bytes usable of those mapped from the system; 0 on the heap
    std::size_t reserved_ = 0; // addresses set aside for the array, from data_ on
};
