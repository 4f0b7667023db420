#pragma once

#include "platform/SystemError.h"

#include <cerrno>

namespace Platform {

// The failure an errno value stands for.
SystemError fromErrno(int error);
inline SystemError lastError() { return fromErrno(errno); }

} // namespace Platform
