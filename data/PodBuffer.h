#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

// A growable array of trivially copyable values held with malloc/realloc.
// Large blocks are memory-mapped by the C library, so growing them remaps
// pages instead of copying them and freeing them returns the pages at once:
// a snapshot of a million pupils neither doubles its peak while it is read
// nor takes long to free.
template <typename T>
class PodBuffer {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    PodBuffer() = default;
    PodBuffer(const PodBuffer &) = delete;
    PodBuffer &operator=(const PodBuffer &) = delete;
    PodBuffer(PodBuffer &&o) noexcept : data_(o.data_), size_(o.size_), capacity_(o.capacity_)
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

    void reserve(std::size_t n)
    {
        if (n <= capacity_)
            return;
        void *p = std::realloc(data_, n * sizeof(T));
        if (!p)
            throw std::bad_alloc();
        data_ = static_cast<T *>(p);
        capacity_ = n;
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
        if (n)
            std::memcpy(data_ + size_, src, n * sizeof(T));
        size_ += n;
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

    // Gives back what growing reserved beyond the size.
    void shrinkToFit()
    {
        if (capacity_ == size_ || size_ == 0)
            return;
        if (void *p = std::realloc(data_, size_ * sizeof(T))) {
            data_ = static_cast<T *>(p);
            capacity_ = size_;
        }
    }

private:
    void grow(std::size_t need)
    {
        std::size_t n = capacity_ ? capacity_ * 2 : 64;
        while (n < need)
            n *= 2;
        reserve(n);
    }

    T *data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};
