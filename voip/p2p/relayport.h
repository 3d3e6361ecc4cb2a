// The relay port obtains an allocation on one of a list of relay servers and carries media to and from
// the peer through it. Its candidate is the relay server's own address. Packets leave wrapped in SEND
// requests that name the destination, or unwrapped once the server has locked the allocation to that
// destination; packets from the peer arrive as DATA indications that name their source and its tag.
// It also carries the fixed phone-relay candidates of calls to phone numbers. Lives on its network
// thread.
#pragma once

#include "voip/p2p/port.h"

#include <deque>
#include <utility>
#include <vector>

namespace cricket {

class RelayEntry;
class RelayConnection;

// The tag a relay gives the phone gateway.
constexpr uint32_t kPstnRelayTag = 0x11000000;

class RelayPort : public Port {
public:
    static RelayPort* Create(talk_base::Thread* thread, talk_base::PacketSocketFactory* factory,
                             talk_base::Network* network, uint32_t ip, int minPort, int maxPort,
                             const std::string& username, const std::string& password,
                             const std::string& cookie, const std::string& relayKey);
    ~RelayPort() override;

    // An SSL-TCP server goes first behind an HTTPS (or unknown) proxy; every other server goes last.
    void AddServerAddress(const ProtocolAddress& addr);
    const ProtocolAddress* ServerAddress(size_t index) const;
    bool IsReady() const { return ready_; }
    const std::string& magic_cookie() const { return magic_cookie_; }
    const std::string& relay_key() const { return relay_key_; }
    const std::vector<std::pair<talk_base::Socket::Option, int>>& options() const { return options_; }
    const std::vector<RelayEntry*>& entries() const { return entries_; }

    void PrepareAddress() override;
    Connection* CreateConnection(const Candidate& remote, CandidateOrigin origin) override;
    int SendTo(const void* data, size_t size, const talk_base::SocketAddress& addr, bool payload) override;
    int SetOption(talk_base::Socket::Option opt, int value) override;
    int GetError() override { return error_; }
    const ProtocolAddress* ServerOf(const Connection*) const override;

private:
    friend class RelayEntry;
    RelayPort(talk_base::Thread* thread, talk_base::PacketSocketFactory* factory, talk_base::Network* network,
              uint32_t ip, int minPort, int maxPort, const std::string& username, const std::string& password,
              const std::string& cookie, const std::string& relayKey);
    void SetReady();
    void AddExternalAddress(const ProtocolAddress& addr);
    void RenewUsername();

    std::string magic_cookie_;
    std::string relay_key_;
    std::deque<ProtocolAddress> server_addr_;
    std::vector<RelayEntry*> entries_;
    std::vector<std::pair<talk_base::Socket::Option, int>> options_;
    bool ready_ = false;
    int error_ = 0;
};

// One allocation path: the servers are tried in turn until one answers.
class RelayEntry : public talk_base::MessageHandler, public sigslot::has_slots {
public:
    RelayEntry(RelayPort* port, const talk_base::SocketAddress& destination);
    ~RelayEntry() override;

    RelayPort* port() const { return port_; }
    const talk_base::SocketAddress& address() const { return dest_; }
    void set_address(const talk_base::SocketAddress& addr) { dest_ = addr; }
    bool connected() const { return connected_; }
    bool locked() const { return locked_; }
    size_t ServerIndex() const { return server_index_; }
    void SetServerIndex(size_t index) { server_index_ = index; }
    RelayConnection* current_connection() const { return current_connection_; }

    void Connect();
    int SendTo(const void* data, size_t size, const talk_base::SocketAddress& addr);
    // The server behind `socket` failed (none: no socket could be made): try the next one.
    void HandleConnectFailure(talk_base::AsyncPacketSocket* socket);
    void OnConnect(RelayConnection* connection);
    int SetSocketOption(talk_base::Socket::Option opt, int value);

    void OnMessage(talk_base::Message* msg) override;

private:
    void OnSocketConnect(talk_base::AsyncPacketSocket* socket);
    void OnSocketClose(talk_base::AsyncPacketSocket* socket, int error);
    void OnReadPacket(talk_base::AsyncPacketSocket* socket, const char* data, size_t size,
                      const talk_base::SocketAddress& remote);

    RelayPort* port_;
    talk_base::SocketAddress dest_;
    size_t server_index_ = 0;
    bool connected_ = false;
    bool locked_ = false;
    RelayConnection* current_connection_ = nullptr;
};

// The socket to one relay server and the allocate requests on it.
class RelayConnection : public sigslot::has_slots {
public:
    RelayConnection(const ProtocolAddress* addr, talk_base::AsyncPacketSocket* socket,
                    talk_base::Thread* thread);
    ~RelayConnection() override;

    talk_base::AsyncPacketSocket* socket() const { return socket_.get(); }
    const ProtocolAddress* protocol_address() const { return server_addr_; }
    int Send(const void* data, size_t size);
    int SetSocketOption(talk_base::Socket::Option opt, int value) { return socket_->SetOption(opt, value); }
    void SendAllocateRequest(RelayEntry* entry, int delay);
    bool CheckResponse(StunMessage* msg) { return requests_.CheckResponse(msg); }

private:
    void OnSendPacket(const void* data, size_t size, StunRequest* req);

    std::unique_ptr<talk_base::AsyncPacketSocket> socket_;
    const ProtocolAddress* server_addr_;
    StunRequestManager requests_;
};

class AllocateRequest : public StunRequest {
public:
    AllocateRequest(RelayEntry* entry, RelayConnection* connection);

protected:
    void Prepare(StunMessage* request) override;
    void OnResponse(StunMessage* response) override;
    void OnErrorResponse(StunMessage* response) override;
    void OnTimeout() override;
    // 200, 200, 400, 800 and 1600 ms; after the fifth send the request times out.
    int GetNextDelay() override;

private:
    RelayEntry* entry_;
    RelayConnection* connection_;
    uint32_t start_time_;
};

} // namespace cricket
