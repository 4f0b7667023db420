#pragma once

#include <QtGlobal>

struct sqlite3_vfs;

// A disk with room for `room` bytes in each file, for as long as it lives:
// SQLite's writes past that fail as on a full disk.
class FullDisk {
public:
    explicit FullDisk(qint64 room);
    ~FullDisk();
    FullDisk(const FullDisk &) = delete;
    FullDisk &operator=(const FullDisk &) = delete;

private:
    sqlite3_vfs *vfs_;
};
