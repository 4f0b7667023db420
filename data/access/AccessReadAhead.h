#pragma once

#include "data/access/AccessFile.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

// The rows of the table an AccessFile has open, read on a thread of their
// own a few thousand ahead of the one taking them, so that reading the
// Access file and writing the register overlap. The file is not touched
// by anyone else until this is gone.
class AccessReadAhead {
public:
    explicit AccessReadAhead(AccessFile &file);
    ~AccessReadAhead(); // stops the reading and waits for it
    AccessReadAhead(const AccessReadAhead &) = delete;
    AccessReadAhead &operator=(const AccessReadAhead &) = delete;

    // The next row, as AccessFile::nextRow gives it; false after the last.
    // What the reading threw is thrown here, after the rows read before it.
    bool next(std::vector<AccessCell> &cells);

private:
    using Batch = std::vector<std::vector<AccessCell>>;
    static constexpr std::size_t kBatchRows = 1024;
    static constexpr std::size_t kBatchesAhead = 4;

    void read();

    AccessFile &file_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Batch> ready_;
    bool finished_ = false;
    bool stopping_ = false;
    std::exception_ptr failure_;
    Batch taking_;
    std::size_t taken_ = 0;
    std::thread reader_;
};
