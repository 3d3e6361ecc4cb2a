// Resolves a host name to an IPv4 address without blocking the transport thread that asks; the answer
// comes back as a signal on that thread. Made, used and deleted on one transport thread.
#pragma once

#include "voip/base/sigslot.h"
#include "voip/base/socketaddress.h"

#include <memory>

class QObject;

namespace talk_base {

class AsyncResolver : public sigslot::has_slots {
public:
    AsyncResolver();
    ~AsyncResolver() override;
    void Start(const SocketAddress& address);
    // The address with its IP filled in (port and tag kept); 0 as IP when the name did not resolve.
    const SocketAddress& address() const { return address_; }
    int error() const { return error_; }
    sigslot::signal<AsyncResolver*> SignalDone;

    // Resolves at once on the calling thread; false when there is no IPv4 address.
    static bool ResolveNow(SocketAddress* address);

private:
    SocketAddress address_;
    int error_ = 0;
    std::unique_ptr<QObject> context_;
};

} // namespace talk_base
