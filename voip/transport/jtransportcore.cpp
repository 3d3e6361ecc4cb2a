/*
 * Runs a call's peer-to-peer transport on two threads of its own, signaling_ for setup and
 * candidates and worker_ for channels and sockets. Most outside calls become messages that
 * OnMessage handles on the right thread: Send waits for the handler, while SendPkt only posts a
 * copy of the packet. Local candidates gather in pending_ until a message sender is set, then go
 * out as texts. The writable_ map mirrors the state of the channels, so that media threads can
 * check it without touching a channel. Packets can also be written to dump files at three points
 * on their way.
 */
#include "voip/transport/jtransportcore.h"

#include "voip/base/asyncresolver.h"
#include "voip/base/logging.h"
#include "voip/base/timeutils.h"
#include "voip/candidatetexts.h"
#include "voip/p2p/p2ptransportchannel.h"
#include "voip/p2p/transport.h"

#include <QDateTime>

#include <algorithm>
#include <cctype>
#include <thread>

namespace {

// MSG_SEND and MSG_BARRIER go to worker_, the others to signaling_; a handler may rely on running
// there.
enum : uint32_t {
    MSG_CONNECT = 1,
    MSG_REMOTE_CANDIDATES = 2,
    MSG_FORGET_SENDER = 3,
    MSG_DESTROY_CHANNELS = 4,
    MSG_DELETE_TRANSPORT = 5,
    MSG_BARRIER = 6,
    MSG_FLUSH = 7,
    MSG_SET_SENDER = 8,
    MSG_SEND = 9,
};

constexpr int kSocketBufferSize = 20000;
// Counts the first try as well, so a packet is retried at most twice.
constexpr int kSendAttempts = 3;
// Compared with the trimmed entry including its four-character prefix; an entry of exactly this
// length is dropped too.
constexpr size_t kShortestRelayEntry = 12;

// The fixed remote candidates of a call to a phone number: the relay's phone gateway takes both audio
// streams under these names. The passwords are never checked by anyone.
struct PstnCandidate {
    const char* name;
    const char* username;
    const char* password;
};
constexpr PstnCandidate kPstnCandidates[] = {
    {"audio_rtp", "pl80573900384971", "Tm3vKz9WpQ2nXs7L"},
    {"audio_rtcp", "ff37882340686851", "Jd6yHr1MbV8cFq4G"},
};

// The proxy password as the proxy needs it: in the clear in memory, never written anywhere.
class MyCryptString : public talk_base::CryptStringImpl {
public:
    explicit MyCryptString(const std::string& text) : text_(text) {}
    size_t GetLength() const override { return text_.size(); }
    // The caller provides GetLength() bytes, and one more when it asks for the terminator.
    void CopyTo(char* dest, bool nullterminate) const override {
        std::copy(text_.begin(), text_.end(), dest);
        if (nullterminate)
            dest[text_.size()] = '\0';
    }
    std::string UrlEncode() const override { return std::string(); }
    CryptStringImpl* Copy() const override { return new MyCryptString(text_); }
    // Appends to what dest already holds instead of replacing it.
    void CopyRawTo(std::vector<unsigned char>* dest) const override {
        dest->insert(dest->end(), text_.begin(), text_.end());
    }

private:
    std::string text_;
};

// Text of nothing but blanks gives an empty string. For " a b " the first kept index is 1 and the
// last 3, so three characters remain.
std::string trim(const std::string& s) {
    const char* ws = " \n\r\t";
    const size_t first = s.find_first_not_of(ws);
    if (first == std::string::npos)
        return std::string();
    return s.substr(first, s.find_last_not_of(ws) - first + 1);
}

// Empty pieces are left out: "a;;b" gives "a" and "b". A missing separator makes find return npos,
// which min turns into the end of the text.
std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= s.size()) {
        const size_t end = std::min(s.find(sep, start), s.size());
        if (end > start)
            out.push_back(s.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// "host:port" at the first colon.
bool parseHostPort(const std::string& text, talk_base::SocketAddress* addr) {
    return addr->FromString(text);
}

struct CandidateList : talk_base::MessageData {
    std::vector<cricket::Candidate> candidates;
};

// Holds its own copies, because the packet is sent after SendPkt has returned and the caller may
// have reused its buffer.
struct OutgoingPacket : talk_base::MessageData {
    std::string name;
    std::string bytes;
};

} // namespace

// Two candidates with the same key count as one. Preference, password and generation are not part
// of it, so a candidate that differs only in those replaces the one still waiting.
std::string CandidateKey(const cricket::Candidate& c) {
    return c.name() + c.type() + c.protocol() + c.address().ToString() + c.network_name() + c.username();
}

// Bad entries are skipped one by one and never fail the whole text. For
// "udp:relay:3478;tcp:relay:80|x" the result is one group with one UDP server: the second entry is
// only 12 characters long, and "x" leaves its group empty.
std::vector<cricket::RelayServerList> ParseRelayServers(const std::string& text) {
    std::vector<cricket::RelayServerList> groups;
    for (const std::string& group : split(text, '|')) {
        cricket::RelayServerList list;
        for (const std::string& raw : split(group, ';')) {
            const std::string entry = trim(raw);
            if (entry.size() <= kShortestRelayEntry)
                continue;
            std::string prefix = entry.substr(0, 4);
            // The lambda takes unsigned char because toupper is undefined for negative values,
            // which a plain char can hold.
            std::transform(prefix.begin(), prefix.end(), prefix.begin(),
                           [](unsigned char ch) { return char(std::toupper(ch)); });
            cricket::ProtocolType proto;
            if (prefix == "UDP:") {
                proto = cricket::PROTO_UDP;
            } else if (prefix == "TCP:") {
                proto = cricket::PROTO_TCP;
            } else if (prefix == "SSL:") {
                proto = cricket::PROTO_SSLTCP;
            } else {
                continue;
            }
            talk_base::SocketAddress addr;
            if (!parseHostPort(entry.substr(4), &addr))
                continue;
            list.emplace_back(addr, proto);
        }
        // Each group that is returned thus has at least one server.
        if (!list.empty())
            groups.push_back(list);
    }
    return groups;
}

JTransportCore::JTransportCore(const std::string& name, const JTransportPrm& params) : name_(name) {
    // Dumps open before the threads start, so dumps_ can be filled without dump_mutex_.
    if (params.rtpDumpMode == 1)
        OpenDumps(params);
    worker_ = std::make_unique<talk_base::Thread>("transport_work");
    worker_->Start();
    signaling_ = std::make_unique<talk_base::Thread>("transport_signal");
    signaling_->Start();
    // Comes after the threads, whose pointers the transport is given.
    Configure(params);
}

void JTransportCore::OpenDumps(const JTransportPrm& params) {
    // Writer index: 0/1 received, 2/3 handed to the channel, 4/5 sent; even audio, odd video.
    std::string names[6];
    // One missing name is enough for all six to be built from the log path and prefix, even those
    // that were given.
    const bool allGiven = std::all_of(std::begin(params.rtpFiles), std::end(params.rtpFiles),
                                      [](const std::string& f) { return !f.empty(); });
    if (!allGiven) {
        const std::string base = params.logPath + "/" + params.logPref;
        const char* suffix[3] = {"_in.rtp", "_out.rtp", "_outsent.rtp"};
        for (int kind = 0; kind < 3; ++kind) {
            names[kind * 2] = base + "_audio" + suffix[kind];
            names[kind * 2 + 1] = base + "_video" + suffix[kind];
        }
    } else {
        // The parameters list audio's three files and then video's, while the writers alternate
        // audio and video. Writer 3, video handed to the channel, thus takes rtpFiles[4].
        const int fromFile[6] = {0, 3, 1, 4, 2, 5};
        for (int i = 0; i < 6; ++i)
            names[i] = params.rtpFiles[fromFile[i]];
    }
    for (int i = 0; i < 6; ++i) {
        auto file = std::make_unique<talk_base::FileStream>();
        // A file that fails to open leaves its writer null, and Dump then skips that stream alone.
        if (!file->Open(names[i], "wb"))
            continue;
        dumps_[i] = std::make_unique<talk_base::RtpDumpWriter>(file.get());
        dump_files_[i] = std::move(file);
    }
}

void JTransportCore::Configure(const JTransportPrm& params) {
    if (params.networks) {
        networks_ = params.networks;
    } else {
        // A call that takes loopback candidates has its peer on this machine: its own are loopback too.
        own_networks_ = std::make_unique<talk_base::BasicNetworkManager>(params.allowLoopbackCandidates);
        networks_ = own_networks_.get();
    }
    talk_base::SocketAddress stun;
    // An empty or unreadable address skips the lookup. A failed lookup is only logged, and setup
    // goes on.
    if (!params.stunServer.empty() && parseHostPort(params.stunServer, &stun) &&
        !talk_base::AsyncResolver::ResolveNow(&stun)) {
        TLOG(LS_WARNING) << "STUN server " << params.stunServer << " does not resolve";
    }
    cricket::RelaySettings relays;
    relays.allocate_relay = params.isInitiator;
    relays.relay_servers = ParseRelayServers(params.relayServers);
    relays.relay_key.assign(params.relayKey.begin(), params.relayKey.end());

    talk_base::ProxyInfo proxy;
    // A plain cast, so the numbers in JTransportPrm must stay equal to those of
    // talk_base::ProxyType.
    proxy.type = talk_base::ProxyType(params.proxy.type);
    parseHostPort(params.proxy.address, &proxy.address);
    proxy.autoconfig_url = params.proxy.autoconfigUrl;
    proxy.autodetect = params.proxy.autodetect;
    proxy.bypass_list = params.proxy.bypassList;
    proxy.username = params.proxy.username;
    proxy.password = talk_base::CryptString(MyCryptString(params.proxy.password));

    // The allocator uses networks_ and the transport uses the allocator, so they are made in this
    // order and destroyed in reverse.
    allocator_ = std::make_unique<cricket::BasicPortAllocator>(networks_, stun, relays);
    allocator_->set_proxy(params.clientName, proxy);
    allocator_->set_flags(uint32_t(params.allocatorFlags));
    // Equal ends make a range of one port; the default of 0 and 0 passes this test too. A minimum
    // above the maximum leaves the allocator's own setting.
    if (params.minPort <= params.maxPort)
        allocator_->SetPortRange(params.minPort, params.maxPort);

    transport_ = std::make_unique<cricket::P2PTransport>(signaling_.get(), worker_.get(), allocator_.get());
    transport_->SetLoopbackCandidatesAllowed(params.allowLoopbackCandidates);
    transport_->SignalRequestSignaling.connect(this, &JTransportCore::OnRequestSignaling);
    transport_->SignalCandidatesReady.connect(this, &JTransportCore::OnCandidatesReady);
    transport_->SignalRouteChange.connect(this, &JTransportCore::OnRouteChange);
    pstn_ = params.isPstn;
}

// The order matters throughout. Emptying writable_ first makes SendPkt refuse new packets, so
// nothing more is posted to the worker while the channels, then the transport, then the threads go
// away.
JTransportCore::~JTransportCore() {
    {
        std::lock_guard<std::mutex> lock(channels_mutex_);
        writable_.clear();
    }
    signaling_->Send(this, MSG_DESTROY_CHANNELS);
    // Packets still waiting for the worker go before the transport does.
    worker_->Send(this, MSG_BARRIER);
    // Drops what is still queued for this object, since SendOnWorker uses transport_, which is
    // deleted next.
    worker_->Clear(this);
    signaling_->Send(this, MSG_DELETE_TRANSPORT);
    signaling_->Clear(this);
    // Both threads stop before either goes away: each posts to the other.
    worker_->Stop();
    signaling_->Stop();
    worker_.reset();
    signaling_.reset();
    // Each writer goes before its file, to which it holds a plain pointer.
    for (int i = 0; i < 6; ++i) {
        dumps_[i].reset();
        dump_files_[i].reset();
    }
    allocator_.reset();
    own_networks_.reset();
}

void JTransportCore::OnMessage(talk_base::Message* msg) {
    switch (msg->message_id) {
    case MSG_CONNECT:
        transport_->ConnectChannels();
        break;
    case MSG_REMOTE_CANDIDATES:
        transport_->OnRemoteCandidates(static_cast<CandidateList*>(msg->pdata)->candidates);
        break;
    case MSG_FORGET_SENDER:
        sender_ = nullptr;
        break;
    case MSG_DESTROY_CHANNELS:
        if (transport_)
            transport_->DestroyAllChannels();
        break;
    case MSG_DELETE_TRANSPORT:
        transport_.reset();
        break;
    case MSG_BARRIER:
        break;
    case MSG_SEND: {
        auto* packet = static_cast<OutgoingPacket*>(msg->pdata);
        SendOnWorker(packet->name, packet->bytes);
        break;
    }
    case MSG_FLUSH:
        FlushCandidates();
        break;
    case MSG_SET_SENDER:
        // Setting a sender also sends the candidates found before there was one; a null sender is
        // just stored.
        sender_ = static_cast<talk_base::TypedMessageData<ISendMsg*>*>(msg->pdata)->data();
        if (sender_)
            FlushCandidates();
        break;
    default:
        break;
    }
}

// The answer is given at once, because candidates that arrive before a sender is set can wait in
// pending_.
void JTransportCore::OnRequestSignaling(cricket::Transport* transport) {
    transport->OnSignalingReady();
}

// Storing by key folds repeated candidates into one. The sending is posted as a separate message;
// if several pile up, the later ones find pending_ already empty.
void JTransportCore::OnCandidatesReady(cricket::Transport*,
                                       const std::vector<cricket::Candidate>& candidates) {
    for (const cricket::Candidate& c : candidates)
        pending_[CandidateKey(c)] = c;
    if (sender_)
        signaling_->Post(this, MSG_FLUSH);
}

// Each candidate travels in a text of its own and is sent once. In a phone call nothing is sent,
// as the gateway's candidates are fixed in Connect.
void JTransportCore::FlushCandidates() {
    if (!sender_ || pstn_)
        return;
    for (const auto& [key, candidate] : pending_)
        sender_->SendMsg(name_, voip::CandidatesToJSONText({candidate}));
    pending_.clear();
}

void JTransportCore::OnRouteChange(cricket::Transport*, const std::string& name,
                                   const cricket::Candidate& local, const cricket::Candidate& remote) {
    // The channel may be gone by the time its route change arrives; the event is then dropped.
    if (cricket::TransportChannel* channel = transport_->GetChannel(name))
        SignalRouteChange(channel, local, remote);
}

int JTransportCore::CreateChannel(const std::string& name) {
    if (transport_->GetChannel(name))
        return 0;
    cricket::TransportChannelImpl* channel = transport_->CreateChannel(name, std::string());
    if (!channel)
        return 0;
    // Options and signals are set on the thread that uses the channel. The lambda captures locals
    // by reference, which relies on Invoke returning only after it has run.
    worker_->Invoke([&] {
        channel->SetOption(talk_base::Socket::OPT_RCVBUF, kSocketBufferSize);
        channel->SetOption(talk_base::Socket::OPT_SNDBUF, kSocketBufferSize);
        channel->SignalWritableState.connect(this, &JTransportCore::OnChannelWritableState);
        channel->SignalReadPacket.connect(this, &JTransportCore::OnChannelReadPacket);
    });
    std::lock_guard<std::mutex> lock(channels_mutex_);
    // Starts as false, so SendPkt refuses packets until the channel reports that it is writable.
    writable_[name] = false;
    return 1;
}

// The entry goes first so that SendPkt stops accepting packets; those already queued find no
// channel in SendOnWorker.
void JTransportCore::DestroyChannel(const std::string& name) {
    {
        std::lock_guard<std::mutex> lock(channels_mutex_);
        writable_.erase(name);
    }
    transport_->DestroyChannel(name);
}

void JTransportCore::OnChannelWritableState(cricket::TransportChannel* channel) {
    {
        std::lock_guard<std::mutex> lock(channels_mutex_);
        // Uses find, not operator[], so that a late signal can't bring back the entry of a
        // destroyed channel.
        auto it = writable_.find(channel->name());
        if (it != writable_.end())
            it->second = channel->writable();
    }
    // Raised after the mutex is released, because a listener may call SendPkt, which takes the
    // same non-recursive mutex.
    SignalWritableState(channel);
}

void JTransportCore::OnChannelReadPacket(cricket::TransportChannel* channel, const char* data, size_t len) {
    Dump(channel->name(), data, len, kDumpReceived);
    SignalReadPacket(channel->name(), data, len);
}

int JTransportCore::SendPkt(const char* data, unsigned long len, const std::string* name) {
    if (!name)
        return -1;
    // The channel and its sockets belong to the worker thread, which may delete connections at any
    // moment: the packet goes there rather than the channel being used from here. The lock keeps
    // destruction from passing between the check and the hand-over.
    std::lock_guard<std::mutex> lock(channels_mutex_);
    auto it = writable_.find(*name);
    if (it == writable_.end() || !it->second)
        return -1;
    Dump(*name, data, len, kDumpHanded);
    auto* packet = new OutgoingPacket;
    packet->name = *name;
    packet->bytes.assign(data, len);
    worker_->Post(this, MSG_SEND, packet);
    // The length means the packet was queued, not sent; a later failure on the worker isn't
    // reported to the caller.
    return int(len);
}

void JTransportCore::SendOnWorker(const std::string& name, const std::string& packet) {
    cricket::TransportChannel* channel = transport_->GetChannel(name);
    // Checked again here, since the channel may have vanished or become unwritable while the
    // packet was queued.
    if (!channel || !channel->writable())
        return;
    int result = 0;
    // A result below 1 counts as a failure. With results -1, -1 and 40 the third try ends the
    // loop; a channel that turns unwritable ends it sooner.
    for (int attempt = 0; attempt < kSendAttempts; ++attempt) {
        if (attempt > 0) {
            std::this_thread::yield();
            if (!channel->writable())
                break;
        }
        result = channel->SendPacket(packet.data(), packet.size());
        if (result >= 1)
            break;
    }
    if (result > 0 || channel->writable())
        Dump(name, packet.data(), packet.size(), kDumpSent);
}

void JTransportCore::Dump(const std::string& name, const char* data, size_t len, DumpKind kind) {
    // The kind has to be an even offset to fit the layout in OpenDumps: sent video is 4 + 1,
    // writer 5. Names other than the two video ones count as audio.
    const int index = ((name == "video_rtp" || name == "video_rtcp") ? 1 : 0) + int(kind);
    // Needed because SendPkt dumps on the caller's thread while the worker dumps too.
    std::lock_guard<std::mutex> lock(dump_mutex_);
    if (!dumps_[index])
        return;
    const uint8_t second = len > 1 ? uint8_t(data[1]) : 0;
    // Tells RTCP from RTP by the packet type in the second byte. A sender report has 200 there;
    // RTP with payload type 96 has 96, or 224 with the marker bit set. A one-byte packet counts as
    // RTP.
    const bool rtcp = second == 192 || (second >= 200 && second <= 207);
    dumps_[index]->WritePacket(data, len, rtcp);
}

// Text that doesn't parse is dropped without a notice, and only then is the list freed here. Send
// waits for the handler, so successive texts from one thread are applied in order.
void JTransportCore::ReceiveMsg(const std::string& msg) {
    auto* list = new CandidateList;
    if (!voip::CandidatesFromJSONText(msg, &list->candidates)) {
        delete list;
        return;
    }
    signaling_->Send(this, MSG_REMOTE_CANDIDATES, list);
}

void JTransportCore::SetMsgSender(ISendMsg* sender) {
    signaling_->Send(this, MSG_SET_SENDER, new talk_base::TypedMessageData<ISendMsg*>(sender));
}

void JTransportCore::RemoveAllCallbacks() {
    if (signaling_) {
        // Once this returns the sender is no longer called, as its uses run on signaling_, so its
        // owner may delete it.
        signaling_->Send(this, MSG_FORGET_SENDER);
    } else {
        sender_ = nullptr;
    }
}

void JTransportCore::Connect() {
    // The channels connect first; the fixed phone candidates follow as if the peer had sent them.
    signaling_->Send(this, MSG_CONNECT);
    if (!pstn_)
        return;
    for (const PstnCandidate& p : kPstnCandidates) {
        cricket::Candidate c;
        c.set_name(p.name);
        c.set_protocol("udp");
        c.set_address(talk_base::SocketAddress(0x00000001, 0));
        c.set_preference(1.0f);
        c.set_username(p.username);
        c.set_password(p.password);
        c.set_type(cricket::RELAYPSTN_PORT_TYPE);
        c.set_network_name("0");
        c.set_generation(0);
        // Going through text and ReceiveMsg puts these on the same path and thread as a real
        // peer's candidates.
        ReceiveMsg(voip::CandidatesToJSONText({c}));
    }
}

// The key starts at its full length of 16 bytes, and the prefix is fixed here so that all files of
// one call share it.
JTransportPrm::JTransportPrm() : relayKey(16, 0) {
    const QDateTime now = QDateTime::currentDateTime();
    char text[32];
    // Zero padding makes names sort by time. Minutes are the finest unit, so parameters made
    // within the same minute get the same prefix.
    std::snprintf(text, sizeof text, "%04d.%02d.%02d_%02d.%02d", now.date().year(), now.date().month(),
                  now.date().day(), now.time().hour(), now.time().minute());
    logPref = text;
}
