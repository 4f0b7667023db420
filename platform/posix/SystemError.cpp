/*
 * Sorts errno values into the few kinds of failure that callers tell apart, and adds the system's
 * own words, read in the local encoding.
 */
#include "platform/posix/PosixError.h"

#include <cstring>

namespace Platform {

SystemError fromErrno(int error)
{
    SystemError e;
    switch (error) {
    case 0:
        // Zero is no failure: the result stays as it was constructed, without words.
        return e;
    case EEXIST:
        e.kind = SystemError::Kind::Exists;
        break;
    case ENOENT:
    case ENOTDIR:
        e.kind = SystemError::Kind::Missing;
        break;
    case EACCES:
    case EPERM:
    case EROFS:
        e.kind = SystemError::Kind::NotAllowed;
        break;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        e.kind = SystemError::Kind::NoSpace;
        break;
    case EINVAL:
    case ENOSYS:
    case ENOTSUP:
        e.kind = SystemError::Kind::Unsupported;
        break;
    default:
        e.kind = SystemError::Kind::Other;
        break;
    }
    e.words = QString::fromLocal8Bit(std::strerror(error));
    return e;
}

} // namespace Platform
