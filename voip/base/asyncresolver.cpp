/*
 * Turns a host name into its first usable IPv4 address through Qt, either in the background,
 * ending in SignalDone, or blocking in ResolveNow().
 */
#include "voip/base/asyncresolver.h"

#include <QHostInfo>
#include <QObject>

namespace talk_base {

namespace {

uint32_t firstIPv4(const QHostInfo& info) {
    for (const QHostAddress& a : info.addresses()) {
        bool ok = false;
        const quint32 ip = a.toIPv4Address(&ok);
        if (ok && ip != 0)
            return ip;
    }
    return 0;
}

} // namespace

AsyncResolver::AsyncResolver() : context_(std::make_unique<QObject>()) {}

AsyncResolver::~AsyncResolver() = default;

void AsyncResolver::Start(const SocketAddress& address) {
    address_ = address;
    if (!address.IsUnresolved()) {
        error_ = 0;
        // Raised before Start() returns, so slots must be connected beforehand.
        SignalDone(this);
        return;
    }
    // Deleting the resolver destroys context_, and Qt then drops the callback, so `this` is valid
    // whenever it runs.
    QHostInfo::lookupHost(QString::fromStdString(address.hostname()), context_.get(),
                          [this](const QHostInfo& info) {
                              const uint32_t ip = firstIPv4(info);
                              error_ = ip ? 0 : -1;
                              address_.SetResolvedIP(ip);
                              SignalDone(this);
                          });
}

bool AsyncResolver::ResolveNow(SocketAddress* address) {
    if (!address->IsUnresolved())
        return address->ip() != 0;
    const uint32_t ip = firstIPv4(QHostInfo::fromName(QString::fromStdString(address->hostname())));
    if (!ip)
        return false;
    address->SetResolvedIP(ip);
    return true;
}

} // namespace talk_base
