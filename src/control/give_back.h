// Memory that a large request or a stream made the process take is handed back to the system once
// it is over: a serving task asks for it here, and the accept task does it, at most once a second.
#pragma once

#include <atomic>

namespace glintry::control::detail {

// Set when such a connection has ended. One for the process, as the allocator's memory is.
inline std::atomic<bool> giveBackWanted{false};

}  // namespace glintry::control::detail
