// The TCP port offers a listening TCP address and makes TCP connections to the peer's TCP candidates:
// dialled out, or taken over from a socket the peer opened to us. Lives on its network thread.
#pragma once

#include "voip/p2p/port.h"

#include <list>
#include <memory>

namespace cricket {

class TCPConnection;

class TCPPort : public Port {
public:
    // Most accepted sockets that wait for a connection to take them; a peer cannot queue more.
    static constexpr size_t kMaxIncoming = 16;

    static TCPPort* Create(talk_base::Thread* thread, talk_base::PacketSocketFactory* factory,
                           talk_base::Network* network, uint32_t ip, int minPort, int maxPort,
                           bool allowListen);
    ~TCPPort() override;

    void PrepareAddress() override;
    Connection* CreateConnection(const Candidate& remote, CandidateOrigin origin) override;
    int SendTo(const void* data, size_t size, const talk_base::SocketAddress& addr, bool payload) override;
    int SetOption(talk_base::Socket::Option opt, int value) override;
    int GetOption(talk_base::Socket::Option opt, int* value);
    int GetError() override { return error_; }
    size_t incoming_count() const { return incoming_.size(); }

private:
    struct Incoming {
        talk_base::SocketAddress addr;
        std::unique_ptr<talk_base::AsyncPacketSocket> socket;
    };

    TCPPort(talk_base::Thread* thread, talk_base::PacketSocketFactory* factory, talk_base::Network* network,
            uint32_t ip, int minPort, int maxPort, bool allowListen);
    bool Init();
    void OnNewConnection(talk_base::AsyncPacketSocket* server, talk_base::AsyncPacketSocket* socket);
    void OnAddressReady(talk_base::AsyncPacketSocket* socket, const talk_base::SocketAddress& addr);
    void OnIncomingPacket(talk_base::AsyncPacketSocket* socket, const char* data, size_t size,
                          const talk_base::SocketAddress& addr);
    void OnIncomingClose(talk_base::AsyncPacketSocket* socket, int error);
    std::unique_ptr<talk_base::AsyncPacketSocket> TakeIncoming(const talk_base::SocketAddress& addr);

    bool allow_listen_;
    std::unique_ptr<talk_base::AsyncPacketSocket> socket_;
    std::list<Incoming> incoming_;
    int error_ = 0;
};

class TCPConnection : public Connection {
public:
    // With a socket: one accepted from the peer. Without: dials the remote candidate.
    TCPConnection(TCPPort* port, const Candidate& remote, talk_base::AsyncPacketSocket* socket = nullptr);
    ~TCPConnection() override;

    int Send(const void* data, size_t size) override;
    int GetError() override { return error_; }
    talk_base::AsyncPacketSocket* socket() const { return socket_.get(); }

private:
    void OnConnect(talk_base::AsyncPacketSocket* socket);
    void OnClose(talk_base::AsyncPacketSocket* socket, int error);
    void OnReadPacket(talk_base::AsyncPacketSocket* socket, const char* data, size_t size,
                      const talk_base::SocketAddress& addr);

    std::unique_ptr<talk_base::AsyncPacketSocket> socket_;
    int error_ = 0;
};

} // namespace cricket
