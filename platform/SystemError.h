#pragma once

#include <QString>

namespace Platform {

// Why a call to the system failed, as far as the program tells failures
// apart, with the system's own words for the details of an error box.
struct SystemError {
    enum class Kind {
        None,        // it did not fail
        Exists,      // a file has the name already
        Missing,     // the file, or a folder on its path, is not there
        NotAllowed,  // no right to do it, or a disk open for reading only
        NoSpace,     // the disk, or the user's share of it, is full
        Unsupported, // the file system cannot do it
        Other,
    };

    Kind kind = Kind::None;
    QString words;

    bool failed() const { return kind != Kind::None; }
    bool is(Kind k) const { return kind == k; }
};

} // namespace Platform
