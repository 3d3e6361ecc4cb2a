/*
 * Refresh collects name and address pairs, MergeNetworks compares them with the current list, and
 * a difference posts a message whose handling raises the signal. Signals thus come from the
 * message loop and not from inside a refresh. The mutex guards the lists, the thread and the count
 * of updaters, and is released before a refresh or a signal, since both may come back for it.
 */
#include "voip/base/network.h"

#include <QNetworkInterface>

#include <algorithm>

namespace talk_base {

namespace {
enum : uint32_t { kMsgUpdate = 1, kMsgRefresh = 2 };
}

NetworkManagerBase::~NetworkManagerBase() {
    // Queued messages hold a plain pointer to this manager, so they must go before it does.
    Thread::ClearEverywhere(this);
}

void NetworkManagerBase::GetNetworks(std::vector<Network*>* networks) const {
    std::lock_guard<std::mutex> lock(mutex_);
    *networks = current_;
}

void NetworkManagerBase::StartUpdating() {
    Thread* current = Thread::Current();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The first caller's thread stays the one that later changes are signalled on.
        if (!thread_)
            thread_ = current;
        ++updating_;
    }
    Refresh();
    // Posted even when the refresh found no change, since a new listener has not heard of the list
    // yet.
    if (current)
        current->Post(this, kMsgUpdate);
    if (RefreshInterval() > 0 && current) {
        // Drops the refresh already queued on this thread, so repeated calls do not leave several
        // timers running side by side.
        current->Clear(this, kMsgRefresh);
        current->PostDelayed(RefreshInterval(), this, kMsgRefresh);
    }
}

void NetworkManagerBase::StopUpdating() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (updating_ > 0)
        --updating_;
}

void NetworkManagerBase::OnMessage(Message* msg) {
    if (msg->message_id == kMsgUpdate) {
        SignalNetworksChanged();
        return;
    }
    int updating = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        updating = updating_;
    }
    // StopUpdating only lowers the count; the refresh still queued finds zero here and does not
    // queue another.
    if (updating <= 0)
        return;
    Refresh();
    if (Thread::Current())
        Thread::Current()->PostDelayed(RefreshInterval(), this, kMsgRefresh);
}

// Networks are matched by name and address together. An interface that goes away and returns with
// the same address gets its old Network object back, while a new address makes a new object.
bool NetworkManagerBase::MergeNetworks(const std::vector<std::pair<std::string, uint32_t>>& found) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Network*> next;
    for (const auto& entry : found) {
        const std::string& name = entry.first;
        const uint32_t ip = entry.second;
        auto it = std::find_if(all_.begin(), all_.end(), [&](const std::unique_ptr<Network>& n) {
            return n->name() == name && n->ip() == ip;
        });
        if (it == all_.end()) {
            all_.push_back(std::make_unique<Network>(name, name, ip));
            next.push_back(all_.back().get());
        } else {
            next.push_back(it->get());
        }
    }
    // Compares pointers in order, so the same networks listed in a different order also count as a
    // change.
    if (next == current_)
        return false;
    current_ = next;
    return true;
}

void NetworkManagerBase::ScheduleUpdate(int delayMs) {
    Thread* t = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        t = thread_;
    }
    if (t)
        t->PostDelayed(delayMs, this, kMsgUpdate);
}

void BasicNetworkManager::Refresh() {
    std::vector<std::pair<std::string, uint32_t>> found;
    std::vector<std::pair<std::string, uint32_t>> loopback;
    for (const QNetworkInterface& iface : QNetworkInterface::allInterfaces()) {
        const auto flags = iface.flags();
        if (!(flags & QNetworkInterface::IsUp) || !(flags & QNetworkInterface::IsRunning))
            continue;
        for (const QNetworkAddressEntry& entry : iface.addressEntries()) {
            bool ok = false;
            const quint32 ip = entry.ip().toIPv4Address(&ok);
            if (!ok || ip == 0)
                continue;
            auto& into = (flags & QNetworkInterface::IsLoopBack) ? loopback : found;
            into.emplace_back(iface.name().toStdString(), ip);
        }
    }
    // The condition covers both tests: loopback is chosen when nothing else was found or when only
    // loopback is wanted.
    if (MergeNetworks(found.empty() || loopbackOnly_ ? loopback : found))
        ScheduleUpdate(0);
}

void FakeNetworkManager::AddInterface(const std::string& name, uint32_t ip) {
    {
        std::lock_guard<std::mutex> lock(listMutex_);
        list_.emplace_back(name, ip);
    }
    Refresh();
}

void FakeNetworkManager::RemoveInterface(const std::string& name) {
    {
        std::lock_guard<std::mutex> lock(listMutex_);
        list_.erase(
            std::remove_if(list_.begin(), list_.end(), [&](const auto& e) { return e.first == name; }),
            list_.end());
    }
    Refresh();
}

void FakeNetworkManager::Refresh() {
    std::vector<std::pair<std::string, uint32_t>> list;
    {
        // Copies the list so that listMutex_ is free again before MergeNetworks takes the other
        // lock.
        std::lock_guard<std::mutex> lock(listMutex_);
        list = list_;
    }
    if (MergeNetworks(list))
        ScheduleUpdate(0);
}

} // namespace talk_base
