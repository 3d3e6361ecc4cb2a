// The UDP port offers the device's own UDP address; the STUN port offers the address at which a STUN
// server sees the device and keeps that binding alive. Both connect only to "local" and "stun"
// candidates over UDP. They live on their network thread.
#pragma once

#include "voip/base/asyncresolver.h"
#include "voip/p2p/port.h"

#include <memory>

namespace cricket {

class UDPPort : public Port {
public:
    // Returns null when no socket can be made in the port range. The result is a bare pointer that
    // nothing here keeps.
    static UDPPort* Create(talk_base::Thread* thread, talk_base::PacketSocketFactory* factory,
                           talk_base::Network* network, uint32_t ip, int minPort, int maxPort);
    ~UDPPort() override;

    void PrepareAddress() override;
    // Returns null for a remote candidate that is not UDP or is of a relay type; otherwise the new
    // connection is also registered with the port.
    Connection* CreateConnection(const Candidate& remote, CandidateOrigin origin) override;
    // The payload flag makes no difference here: all data takes the same socket.
    int SendTo(const void* data, size_t size, const talk_base::SocketAddress& addr, bool payload) override;
    int SetOption(talk_base::Socket::Option opt, int value) override;
    int GetError() override { return error_; }

protected:
    UDPPort(talk_base::Thread* thread, const std::string& type, talk_base::PacketSocketFactory* factory,
            talk_base::Network* network, uint32_t ip, int minPort, int maxPort);
    // Must succeed before any other method is used, since they reach through socket_ without
    // checking it.
    bool Init();
    virtual void OnReadPacket(talk_base::AsyncPacketSocket* socket, const char* data, size_t size,
                              const talk_base::SocketAddress& addr);
    void OnAddressReady(talk_base::AsyncPacketSocket* socket, const talk_base::SocketAddress& addr);

    std::unique_ptr<talk_base::AsyncPacketSocket> socket_;
    // The last failed send's code; in a STUN port, failed sends to the server land here as well.
    int error_ = 0;
};

class StunPortBindingRequest;

class StunPort : public UDPPort {
public:
    static StunPort* Create(talk_base::Thread* thread, talk_base::PacketSocketFactory* factory,
                            talk_base::Network* network, uint32_t ip, int minPort, int maxPort,
                            const talk_base::SocketAddress& server);
    ~StunPort() override;

    const talk_base::SocketAddress& server_addr() const { return server_addr_; }
    void PrepareAddress() override;

private:
    // The request reports its result through the private OnMappedAddress and queues its successor
    // in requests_.
    friend class StunPortBindingRequest;
    StunPort(talk_base::Thread* thread, talk_base::PacketSocketFactory* factory, talk_base::Network* network,
             uint32_t ip, int minPort, int maxPort, const talk_base::SocketAddress& server);
    void OnReadPacket(talk_base::AsyncPacketSocket* socket, const char* data, size_t size,
                      const talk_base::SocketAddress& addr) override;
    void OnSendPacket(const void* data, size_t size, StunRequest* req);
    void OnResolveResult(talk_base::AsyncResolver* resolver);
    void OnMappedAddress(const talk_base::SocketAddress& addr) { AddAddress(addr, "udp", true); }

    // Gets its IP from the resolver if it started as a host name. Each request copies it, so it
    // must be resolved before one is built.
    talk_base::SocketAddress server_addr_;
    StunRequestManager requests_;
    // Created only for an unresolved server, and then kept, which also marks the lookup as
    // started.
    std::unique_ptr<talk_base::AsyncResolver> resolver_;
};

// A binding request to the STUN server; with keep-alive it renews itself forever.
class StunPortBindingRequest : public StunRequest {
public:
    StunPortBindingRequest(StunPort* port, bool keepAlive, const talk_base::SocketAddress& server);
    const talk_base::SocketAddress& server_addr() const { return server_addr_; }

protected:
    void Prepare(StunMessage* request) override;
    void OnResponse(StunMessage* response) override;
    void OnErrorResponse(StunMessage* response) override;
    void OnTimeout() override;

private:
    // Whether a failed request may be replaced: it must be a keep-alive one and still within
    // kRetryTimeout.
    bool RenewsStill() const;
    // Not owned. The port holds the request manager that this request is queued in.
    StunPort* port_;
    bool keep_alive_;
    talk_base::SocketAddress server_addr_;
    uint32_t start_time_;
};

} // namespace cricket
