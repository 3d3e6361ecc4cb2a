// A small listening server on a transport thread: it accepts TCP clients (packets framed by a 16-bit
// big-endian length), relays every packet one client sends to all the others, and sends its owner's
// packets to every connected client. Listening is retried every second until it succeeds; closed
// clients are removed 5 seconds after they close. All socket work runs on the server's thread;
// SendToAll and destruction wait for that thread, so they must not be called from it.
#pragma once

#include "voip/base/asyncpacketsocket.h"
#include "voip/base/thread.h"

#include <memory>
#include <vector>

class TCPServer : public talk_base::MessageHandler, public sigslot::has_slots {
public:
    // With a null thread the server makes, starts and owns its own.
    TCPServer(talk_base::Thread* thread, const talk_base::SocketAddress& address);
    ~TCPServer() override;

    void SendToAll(const char* data, unsigned long len);
    // For tests: whether the server listens, and on which address.
    bool IsListening();
    talk_base::SocketAddress ListeningAddress();
    size_t ClientCount();

    void OnMessage(talk_base::Message* msg) override;

private:
    void OnNewConnection(talk_base::AsyncPacketSocket* server, talk_base::AsyncPacketSocket* socket);
    void OnClientPacket(talk_base::AsyncPacketSocket* socket, const char* data, size_t len,
                        const talk_base::SocketAddress& from);
    void OnClose(talk_base::AsyncPacketSocket* socket, int error);

    talk_base::SocketAddress address_;
    std::vector<std::unique_ptr<talk_base::AsyncPacketSocket>> clients_;
    talk_base::Thread* thread_;
    std::unique_ptr<talk_base::Thread> owned_thread_;
    std::unique_ptr<talk_base::AsyncPacketSocket> listener_;
    std::unique_ptr<talk_base::PacketSocketFactory> factory_;
};
