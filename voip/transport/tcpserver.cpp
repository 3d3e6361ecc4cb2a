#include "voip/transport/tcpserver.h"

#include "voip/base/logging.h"

namespace {

enum : uint32_t { MSG_START = 0, MSG_STOP = 1, MSG_CLEANUP = 2, MSG_SEND = 3 };

constexpr int kListenRetryMs = 1000;
constexpr int kCleanupDelayMs = 5000;

struct Packet_t : talk_base::MessageData {
    const char* data;
    unsigned long len;
    Packet_t(const char* d, unsigned long l) : data(d), len(l) {}
};

} // namespace

TCPServer::TCPServer(talk_base::Thread* thread, const talk_base::SocketAddress& address)
    : address_(address), thread_(thread) {
    if (!thread_) {
        owned_thread_ = std::make_unique<talk_base::Thread>();
        owned_thread_->Start();
        thread_ = owned_thread_.get();
    }
    factory_ = std::make_unique<talk_base::BasicPacketSocketFactory>();
    thread_->Post(this, MSG_START);
}

TCPServer::~TCPServer() {
    thread_->Send(this, MSG_STOP);
    owned_thread_.reset();
}

void TCPServer::SendToAll(const char* data, unsigned long len) {
    thread_->Send(this, MSG_SEND, new Packet_t(data, len));
}

bool TCPServer::IsListening() {
    bool listening = false;
    thread_->Invoke([&] { listening = listener_ != nullptr; });
    return listening;
}

talk_base::SocketAddress TCPServer::ListeningAddress() {
    talk_base::SocketAddress addr;
    thread_->Invoke([&] {
        if (listener_)
            addr = listener_->GetLocalAddress();
    });
    return addr;
}

size_t TCPServer::ClientCount() {
    size_t n = 0;
    thread_->Invoke([&] { n = clients_.size(); });
    return n;
}

void TCPServer::OnMessage(talk_base::Message* msg) {
    switch (msg->message_id) {
    case MSG_START:
        listener_.reset(factory_->CreateServerTcpSocket(address_, 0, 0, false));
        if (!listener_) {
            thread_->PostDelayed(kListenRetryMs, this, MSG_START);
            return;
        }
        listener_->SignalNewConnection.connect(this, &TCPServer::OnNewConnection);
        listener_->SignalClose.connect(this, &TCPServer::OnClose);
        break;
    case MSG_STOP:
        listener_.reset();
        clients_.clear();
        factory_.reset();
        thread_->Clear(this);
        break;
    case MSG_CLEANUP:
        thread_->Clear(this, MSG_CLEANUP);
        for (auto it = clients_.begin(); it != clients_.end();) {
            if ((*it)->GetState() == talk_base::AsyncPacketSocket::STATE_CLOSED) {
                it = clients_.erase(it);
            } else {
                ++it;
            }
        }
        break;
    case MSG_SEND: {
        auto* packet = static_cast<Packet_t*>(msg->pdata);
        for (auto& c : clients_) {
            if (c->GetState() == talk_base::AsyncPacketSocket::STATE_CONNECTED)
                c->Send(packet->data, packet->len);
        }
        break;
    }
    default:
        break;
    }
}

void TCPServer::OnNewConnection(talk_base::AsyncPacketSocket*, talk_base::AsyncPacketSocket* socket) {
    socket->SignalClose.connect(this, &TCPServer::OnClose);
    socket->SignalReadPacket.connect(this, &TCPServer::OnClientPacket);
    clients_.emplace_back(socket);
}

void TCPServer::OnClientPacket(talk_base::AsyncPacketSocket* socket, const char* data, size_t len,
                               const talk_base::SocketAddress&) {
    for (auto& c : clients_) {
        if (c.get() != socket && c->GetState() == talk_base::AsyncPacketSocket::STATE_CONNECTED)
            c->Send(data, len);
    }
}

void TCPServer::OnClose(talk_base::AsyncPacketSocket*, int) {
    thread_->PostDelayed(kCleanupDelayMs, this, MSG_CLEANUP);
}
