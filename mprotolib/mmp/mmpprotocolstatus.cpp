/*
 * Keeps one set of status values and tells registered observers when they change. startPerforming
 * opens a move to a new status and reached closes it; both can pass their reason to applyReason,
 * which also raises or clears the lasting conditions. Messages to observers go through notify,
 * which runs the change hook first, so the hook sees new values before the observers do. setData
 * takes in restored values and runs the hook alone.
 */
#include "mprotolib/mmp/mmpprotocolstatus.h"

#include <QDataStream>
#include <QIODevice>

namespace MPL {

namespace {
constexpr std::uint32_t kRequested = static_cast<std::uint32_t>(MMPStatusReason::Requested);
}

QByteArray MMPProtocolStatusData::toSavedBytes() const {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_4_8);
    out << invalidLogin << logout;
    return bytes;
}

bool MMPProtocolStatusData::readSavedBytes(const QByteArray& bytes) {
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_4_8);
    // Reading into locals first means that bytes too short for both flags leave the object
    // untouched.
    bool i = false;
    bool l = false;
    in >> i >> l;
    if (in.status() != QDataStream::Ok)
        return false;
    invalidLogin = i;
    logout = l;
    return true;
}

void MMPProtocolStatus::addObserver(MMPProtocolStatusObserver* observer) {
    observers_.removeAll(observer);
    observers_.append(observer);
}

void MMPProtocolStatus::removeObserver(MMPProtocolStatusObserver* observer) {
    observers_.removeAll(observer);
}

template <typename Fn>
void MMPProtocolStatus::notify(Fn fn) {
    changed();
    // An observer may add or remove observers while it is called, so walk by index.
    for (int i = 0; i < observers_.size(); ++i)
        fn(observers_.at(i));
}

void MMPProtocolStatus::applyReason(std::uint32_t r) {
    data_.reason = r;
    switch (static_cast<MMPStatusReason>(r)) {
    case MMPStatusReason::LoginComplete: {
        const bool hadInvalid = data_.invalidLogin;
        const bool hadLogout = data_.logout;
        data_.invalidLogin = false;
        data_.logout = false;
        data_.rateLimited = false;
        if (hadInvalid)
            notify([](MMPProtocolStatusObserver* o) { o->invalidLoginChanged(); });
        if (hadLogout)
            notify([](MMPProtocolStatusObserver* o) { o->logoutChanged(); });
        break;
    }
    case MMPStatusReason::LoginRejected:
        // Tested first so that a second rejection in a row does not raise invalidLoginChanged
        // again.
        if (!data_.invalidLogin) {
            data_.invalidLogin = true;
            notify([](MMPProtocolStatusObserver* o) { o->invalidLoginChanged(); });
        }
        break;
    case MMPStatusReason::LoggedInElsewhere:
        if (!data_.logout) {
            data_.logout = true;
            notify([](MMPProtocolStatusObserver* o) { o->logoutChanged(); });
        }
        break;
    case MMPStatusReason::RateLimited:
        data_.rateLimited = true;
        break;
    default:
        break;
    }
}

void MMPProtocolStatus::startPerforming(std::uint32_t s, std::uint32_t r) {
    const std::uint32_t old = data_.status;
    const bool wasPerforming = data_.performing;
    data_.status = s;
    // Online to offline, or offline at rest to online, applies the new reason. The last case keeps
    // Requested once it is set. Offline at rest to offline drops the given reason: ConnectionEnded
    // (4) is stored as Requested (2).
    if (s <= 1 && old <= 1) {
        if (s == 0 && old == 0 && !wasPerforming)
            data_.reason = kRequested;
        else if (s == 0 && old == 1)
            applyReason(r);
        else if (s == 1 && old == 0 && !wasPerforming)
            applyReason(r);
        else if (data_.reason != kRequested)
            applyReason(r);
    }
    data_.performing = true;
    if (!wasPerforming) {
        // Observers get this snapshot, so one that changes the status during its call does not
        // alter what the next one receives.
        const MMPProtocolStatusData copy = data_;
        notify([&copy](MMPProtocolStatusObserver* o) { o->currentMmpProtocolStatusStartPerforming(copy); });
    }
    // A change while one is under way tells nobody, yet other threads must see it.
    changed();
}

void MMPProtocolStatus::reached(std::uint32_t r) {
    // Requested outranks the reasons that merely follow from it: a requested logout that ends with
    // ConnectionEnded still reads Requested. LoginComplete and LoggedInElsewhere pass regardless,
    // because they change the lasting conditions.
    if (data_.reason != kRequested || r == static_cast<std::uint32_t>(MMPStatusReason::LoginComplete) ||
        r == static_cast<std::uint32_t>(MMPStatusReason::LoggedInElsewhere))
        applyReason(r);
    data_.performing = false;
    const MMPProtocolStatusData copy = data_;
    notify([&copy](MMPProtocolStatusObserver* o) { o->currentMmpProtocolStatusReached(copy); });
}

void MMPProtocolStatus::setData(const MMPProtocolStatusData& data) {
    data_ = data;
    changed();
}

} // namespace MPL
