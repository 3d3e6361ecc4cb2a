// The device's networks as the call transport sees them: one entry per interface with an IPv4
// address, and a signal when the list changes. The manager is injectable: the system one reads the
// interfaces, a fixed one lists what a test gives it (only 127.0.0.1 in our tests). The list is read and
// the signal raised on the transport thread that started the updates.
#pragma once

#include "voip/base/sigslot.h"
#include "voip/base/thread.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace talk_base {

class Network {
public:
    Network(const std::string& name, const std::string& description, uint32_t ip)
        : name_(name), description_(description), ip_(ip) {}
    const std::string& name() const { return name_; }
    const std::string& description() const { return description_; }
    uint32_t ip() const { return ip_; }
    void set_ip(uint32_t ip) { ip_ = ip; }

private:
    std::string name_;
    std::string description_;
    uint32_t ip_;
};

class NetworkManager : public sigslot::has_slots {
public:
    ~NetworkManager() override = default;
    // The current networks; the pointers stay valid while the manager lives.
    virtual void GetNetworks(std::vector<Network*>* networks) const = 0;
    // Each call raises SignalNetworksChanged soon after on the calling thread, so that every new
    // listener hears of the list at least once; later changes follow.
    virtual void StartUpdating() = 0;
    virtual void StopUpdating() = 0;
    sigslot::signal<> SignalNetworksChanged;
};

// Shared by both managers: keeps every network it ever listed, signals on the updating thread.
class NetworkManagerBase : public NetworkManager, public MessageHandler {
public:
    ~NetworkManagerBase() override;
    void GetNetworks(std::vector<Network*>* networks) const override;
    void StartUpdating() override;
    void StopUpdating() override;
    void OnMessage(Message* msg) override;

protected:
    // Replaces the list; true when it changed.
    bool MergeNetworks(const std::vector<std::pair<std::string, uint32_t>>& found);
    // Asks for a signal on the updating thread (after `delayMs`).
    void ScheduleUpdate(int delayMs);
    virtual void Refresh() {}
    virtual int RefreshInterval() const { return 0; }

private:
    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<Network>> all_;
    std::vector<Network*> current_;
    Thread* thread_ = nullptr;
    int updating_ = 0;
};

// The interfaces of this machine that are up, with their IPv4 addresses; loopback only when there is
// nothing else, or always when made `loopbackOnly` (both ends of every call on this one machine, as on
// the loopback network: nothing then leaves 127.0.0.0/8). Looked at again every 5 seconds while updating.
class BasicNetworkManager : public NetworkManagerBase {
public:
    explicit BasicNetworkManager(bool loopbackOnly = false) : loopbackOnly_(loopbackOnly) {}

protected:
    void Refresh() override;
    int RefreshInterval() const override { return 5000; }

private:
    const bool loopbackOnly_;
};

// A list set by hand.
class FakeNetworkManager : public NetworkManagerBase {
public:
    void AddInterface(const std::string& name, uint32_t ip);
    void RemoveInterface(const std::string& name);

private:
    void Refresh() override;
    std::mutex listMutex_;
    std::vector<std::pair<std::string, uint32_t>> list_;
};

} // namespace talk_base
