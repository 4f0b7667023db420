#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

#include "platform/Memory.h"
#include "data/rows/ShortCopy.h"

// A growable array of trivially copyable values on the heap, in one piece:
// the rows' indexes, the orders worked out for them, the working arrays of
// a sort. Growing may move its values (to memory the system lends in one
// piece, a large array is moved without copying, and goes back to the
// system when freed: Platform::Memory); whoever reads it from
// another thread while it grows must keep the array from growing under
// it. Every way of growing throws std::bad_alloc when there is no memory.
template <typename T>
class PodBuffer {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    PodBuffer() = default;
    PodBuffer(const PodBuffer &) = delete;
    PodBuffer &operator=(const PodBuffer &) = delete;
    PodBuffer(PodBuffer &&o) noexcept
        : data_(o.data_), size_(o.size_), capacity_(o.capacity_), largePages_(o.largePages_)
    {
        o.data_ = nullptr;
        o.size_ = o.capacity_ = 0;
    }
    PodBuffer &operator=(PodBuffer &&o) noexcept
    {
        if (this != &o) {
            std::free(data_);
            data_ = o.data_;
            size_ = o.size_;
            capacity_ = o.capacity_;
            o.data_ = nullptr;
            o.size_ = o.capacity_ = 0;
        }
        return *this;
    }
    ~PodBuffer() { std::free(data_); }

    std::size_t size() const { return size_; }
    std::size_t capacity() const { return capacity_; }
    bool empty() const { return size_ == 0; }
    const T *data() const { return data_; }
    T *data() { return data_; }
    const T &operator[](std::size_t i) const { return data_[i]; }
    T &operator[](std::size_t i) { return data_[i]; }

    // A sort's working array, filled at once and soon freed: once large,
    // it goes on the system's large pages where it has them, a fault for
    // every 2 MB of it instead of every 4 KB. Not for what the first rows
    // shown are read into: making a large page may have the system stall
    // to gather one. Kept by a buffer made from this one, not by one this
    // is moved into (a sort's list that becomes the rows' index).
    void preferLargePages() { largePages_ = true; }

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

    // Capacity for n values, of which only a few will be written. The new
    // capacity is never written to here, so a large one costs memory only
    // where it is written later.
    void reserveUntouched(std::size_t n) { reserve(n); }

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

    // Gives back what growing reserved beyond the size; an empty array
    // keeps its memory for the values that come next. Never fails: without
    // memory to move to, the array stays as it is.
    void shrinkToFit()
    {
        if (size_ == 0 || capacity_ == size_)
            return;
        if (void *p = std::realloc(data_, size_ * sizeof(T))) {
            data_ = static_cast<T *>(p);
            capacity_ = size_;
        }
    }

private:
    // Doubling for values added one by one; a block of them added at once
    // gets just what it needs.
    void grow(std::size_t need) { resize(std::max(capacity_ ? capacity_ * 2 : 64, need)); }

    void resize(std::size_t n)
    {
        if (n > SIZE_MAX / sizeof(T))
            throw std::bad_alloc();
        void *p = std::realloc(data_, n * sizeof(T));
        if (!p)
            throw std::bad_alloc();
        data_ = static_cast<T *>(p);
        capacity_ = n;
        if (largePages_)
            Platform::Memory::adviseLargePages(p, n * sizeof(T));
    }

    T *data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
    bool largePages_ = false;
};
