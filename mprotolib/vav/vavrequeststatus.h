// The status a request of the UVO session ends with when no usable answer came: the transport failed, the
// answer could not be read, or the session went offline with the request still to go. Shared by the
// session's state and its requests; any thread.
#pragma once

namespace MPL {

inline constexpr int kTransportFailure = 503;

} // namespace MPL
