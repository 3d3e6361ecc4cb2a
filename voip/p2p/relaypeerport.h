// The relay-peer port reaches the other side's relay allocation without allocating anything itself:
// one placeholder candidate, and for every remote "relay" candidate from signalling a connection with
// its own socket to the relay servers of the list, tried one after another until the connection
// becomes writable. Every packet of such a connection goes unwrapped to the current server. Lives on
// its network thread.
#pragma once

#include "voip/p2p/port.h"

#include <utility>
#include <vector>

namespace cricket {

class RelayPeerPort : public Port {
public:
    static RelayPeerPort* Create(talk_base::Thread* thread, talk_base::PacketSocketFactory* factory,
                                 talk_base::Network* network, uint32_t ip, int minPort, int maxPort,
                                 const std::string& username, const std::string& password,
                                 const std::string& relayKey);
    ~RelayPeerPort() override;

    void AddServerAddress(const ProtocolAddress& addr) { servers_.push_back(addr); }
    const std::vector<ProtocolAddress>& servers() const { return servers_; }
    const std::vector<std::pair<talk_base::Socket::Option, int>>& options() const { return options_; }
    const std::string& relay_key() const { return relay_key_; }

    void PrepareAddress() override;
    Connection* CreateConnection(const Candidate& remote, CandidateOrigin origin) override;
    int SendTo(const void* data, size_t size, const talk_base::SocketAddress& addr, bool payload) override;
    int SetOption(talk_base::Socket::Option opt, int value) override;
    int GetError() override { return error_; }
    const ProtocolAddress* ServerOf(const Connection* connection) const override;

private:
    RelayPeerPort(talk_base::Thread* thread, talk_base::PacketSocketFactory* factory,
                  talk_base::Network* network, uint32_t ip, int minPort, int maxPort,
                  const std::string& username, const std::string& password, const std::string& relayKey);

    std::vector<ProtocolAddress> servers_;
    std::string relay_key_;
    std::vector<std::pair<talk_base::Socket::Option, int>> options_;
    int error_ = 0;
};

class RelayPeerConnection : public Connection {
public:
    RelayPeerConnection(RelayPeerPort* port, const Candidate& remote);
    ~RelayPeerConnection() override;

    // Starts the first server attempt. Separate from construction: running out of servers deletes
    // the connection.
    void Start();
    int Send(const void* data, size_t size) override;
    int GetError() override { return error_; }
    int server_index() const { return server_index_; }
    talk_base::AsyncPacketSocket* socket() const { return socket_.get(); }
    int SetSocketOption(talk_base::Socket::Option opt, int value);
    void OnMessage(talk_base::Message* msg) override;
    const ProtocolAddress* CurrentServer() const;

private:
    void ConnectNextServer();
    void OnSocketConnect(talk_base::AsyncPacketSocket* socket);
    void OnSocketClose(talk_base::AsyncPacketSocket* socket, int error);
    void OnSocketReadPacket(talk_base::AsyncPacketSocket* socket, const char* data, size_t size,
                            const talk_base::SocketAddress& remote);

    RelayPeerPort* peer_port_;
    std::unique_ptr<talk_base::AsyncPacketSocket> socket_;
    int server_index_ = -1;
    int error_ = 0;
};

} // namespace cricket
