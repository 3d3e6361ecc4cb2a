#include "voip/transport/transportinfo.h"

#include "voip/base/timeutils.h"
#include "voip/transport/tcpserver.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

using talk_base::ByteBuffer;

namespace {

enum : uint32_t { MSG_START = 0, MSG_STOP = 1, MSG_ROUTES = 2, MSG_RATES = 3 };

constexpr int kRouteReportMs = 2000;
constexpr int kRateReportMs = 200;
constexpr uint32_t kMaxElapsedMs = 10000;
constexpr uint16_t kStatPort = 3300;
constexpr size_t kMaxPendingData = 2048;

uint32_t floatBits(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return bits;
}

void writeShortString(ByteBuffer* buf, const std::string& s) {
    const size_t n = std::min<size_t>(s.size(), 255);
    buf->WriteUInt8(uint8_t(n));
    buf->WriteBytes(s.data(), n);
}

} // namespace

// --- Rate watchers ---------------------------------------------------------------------------------

void RateWatcher::ChannelRateWatcher::push(const PacketInfo& p) {
    entries_.push_back(p);
    ++packets_;
    bytes_ += p.size;
}

void RateWatcher::ChannelRateWatcher::clear() {
    entries_.clear();
    packets_ = 0;
    bytes_ = 0;
}

float RateWatcher::ChannelRateWatcher::GetRateKbps() const {
    if (entries_.size() == 0)
        return 0;
    const PacketInfo& newest = entries_[entries_.size() - 1];
    uint64_t sum = 0;
    for (size_t i = entries_.size(); i-- > 0;) {
        if (newest.time - entries_[i].time > 1000)
            break;
        sum += entries_[i].size;
    }
    return float(double(sum) / 1000.0);
}

int RateWatcher::ChannelRateLimiter::onPacket(const PacketInfo& p) {
    int pass = 1;
    if (rate_ != 0) {
        const uint32_t elapsed = std::min(p.time - last_, kMaxElapsedMs);
        level_ = std::max(0.0, level_ - double(rate_) * elapsed / 1000.0);
        const double capacity =
            (double(rate_) * 500.0 / 1000.0) * (1.0 + 0.2 * double(std::rand()) / 2147483648.0);
        if (level_ + p.size > capacity) {
            pass = 0;
        } else {
            level_ += p.size;
        }
    }
    last_ = p.time;
    all_.push(p);
    if (pass)
        passed_.push(p);
    return pass;
}

void RateWatcher::ChannelRateLimiter::clear() {
    all_.clear();
    passed_.clear();
}

void RateWatcher::onRouteChange(const cricket::Candidate& local, const cricket::Candidate& remote) {
    send_.clear();
    receive_.clear();
    route_.local = local;
    route_.remote = remote;
}

// --- Statistics stream -----------------------------------------------------------------------------

namespace StatEnc {

StatStream::~StatStream() {
    FlushData();
}

void StatStream::Emit(StatType type, ByteBuffer* buf) {
    // Every packet but the header carries its own length first (16 bits, little-endian).
    std::string bytes(buf->Data(), buf->Length());
    if (header_sent_ && bytes.size() >= 2) {
        bytes[0] = char(bytes.size() & 0xFF);
        bytes[1] = char((bytes.size() >> 8) & 0xFF);
    }
    (*out_)(type, bytes.data(), bytes.size());
}

void StatStream::FlushData() {
    if (data_.Length() == 0)
        return;
    Emit(kStatData, &data_);
    data_.Clear();
}

void StatStream::WriteCandidate(ByteBuffer* buf, const cricket::Candidate& c) {
    writeShortString(buf, c.type());
    writeShortString(buf, c.protocol());
    writeShortString(buf, c.network_name());
    buf->WriteUInt32(c.address().ip());
    buf->WriteUInt16(c.address().port());
    buf->WriteUInt32(c.generation());
}

void StatStream::Feed(const std::vector<RateInfo>& infos, uint32_t now) {
    if (data_.Length() > kMaxPendingData)
        FlushData();
    if (!header_sent_) {
        ByteBuffer header;
        header.WriteUInt8(1);
        Emit(kStatRecord, &header);
        header_sent_ = true;
    }
    std::vector<std::string> names;
    for (const RateInfo& i : infos)
        names.push_back(i.name);
    if (names.size() != channels_.size()) {
        channels_ = names;
        routes_.clear();
        ByteBuffer record;
        record.WriteUInt16(0xFFFF);
        record.WriteUInt8(1);
        record.WriteUInt32(now);
        record.WriteUInt8(uint8_t(names.size()));
        for (const std::string& n : names)
            writeShortString(&record, n);
        FlushData();
        Emit(kStatRecord, &record);
    }
    std::vector<const RateInfo*> changed;
    for (const RateInfo& i : infos) {
        auto it = routes_.find(i.name);
        if (it == routes_.end() || !it->second.IsEquivalent(i.route))
            changed.push_back(&i);
    }
    if (!changed.empty()) {
        ByteBuffer record;
        record.WriteUInt16(0xFFFF);
        record.WriteUInt8(2);
        record.WriteUInt32(now);
        record.WriteUInt8(uint8_t(changed.size()));
        for (const RateInfo* i : changed) {
            writeShortString(&record, i->name);
            WriteCandidate(&record, i->route.local);
            WriteCandidate(&record, i->route.remote);
            routes_[i->name] = i->route;
        }
        FlushData();
        Emit(kStatRecord, &record);
    }
    const RateInfo* audio = nullptr;
    const RateInfo* video = nullptr;
    for (const RateInfo& i : infos) {
        if (i.name == "audio_rtp")
            audio = &i;
        if (i.name == "video_rtp")
            video = &i;
    }
    if (!audio || !video)
        return;
    // receive offered and send offered of audio, then of video, then the external figures (none).
    const float values[8] = {audio->rate[2], audio->rate[0], video->rate[2], video->rate[0], 0, 0, 0, 0};
    const uint8_t a = 0, b = 0;
    if (data_.Length() == 0) {
        data_.WriteUInt16(0xFFFF);
        data_.WriteUInt8(3);
        data_.WriteUInt32(now);
        data_.WriteUInt8(10);
        data_.WriteUInt8(a);
        data_.WriteUInt8(b);
        for (float v : values)
            data_.WriteUInt32(floatBits(v));
        std::copy(std::begin(values), std::end(values), values_);
        a_ = a;
        b_ = b;
        time_ = now;
        return;
    }
    const uint16_t dt = uint16_t(now - time_);
    data_.WriteUInt16(dt);
    data_.WriteUInt8(uint8_t(a - a_));
    data_.WriteUInt8(uint8_t(b - b_));
    for (int i = 0; i < 8; ++i) {
        const double d = std::clamp(double(values[i]) - double(values_[i]), -128.0, 128.0);
        int m = int(std::log(std::fabs(d) + 1.0) / std::log(2.0) / 7.0 * 127.0);
        m = std::clamp(m, 0, 127);
        const bool negative = d < 0 && m != 0;
        data_.WriteUInt8(uint8_t(m | (negative ? 0x80 : 0)));
        // Follow what a decoder rebuilds, so that errors do not add up.
        const double step = std::pow(2.0, double(m) / 127.0 * 7.0) - 1.0;
        values_[i] = float(std::max(0.0, double(values_[i]) + (negative ? -step : step)));
    }
    a_ = a;
    b_ = b;
    time_ += dt;
}

} // namespace StatEnc

// --- TransportInfo ---------------------------------------------------------------------------------

talk_base::SocketAddress TransportInfo::DefaultServerAddress() {
    // Loopback only: the reports name the call's addresses, and clients may send to each other.
    return talk_base::SocketAddress(0x7F000001, kStatPort);
}

TransportInfo::TransportInfo(bool withServer, const talk_base::SocketAddress& serverAddress)
    : thread_(std::make_unique<talk_base::Thread>()),
      stats_(std::make_unique<StatEnc::StatStream>(&SignalStatPacket)) {
    if (withServer)
        server_ = std::make_unique<TCPServer>(thread_.get(), serverAddress);
    thread_->Start();
}

TransportInfo::~TransportInfo() {
    thread_->Clear(this);
    server_.reset();
    thread_->Stop();
    thread_->Clear(this);
    std::lock_guard<std::recursive_mutex> lock(lock_);
    watchers_.clear();
    stats_.reset();
    thread_.reset();
}

void TransportInfo::OnChannelCreated(const std::string& name) {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    watchers_[name] = std::make_unique<RateWatcher>(name);
}

int TransportInfo::CheckSend(const std::string& name, uint32_t size) {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    auto it = watchers_.find(name);
    if (it == watchers_.end())
        return 1;
    return it->second->send_.onPacket(PacketInfo{talk_base::Time(), size});
}

int TransportInfo::CheckReceive(const std::string& name, uint32_t size) {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    auto it = watchers_.find(name);
    if (it == watchers_.end())
        return 1;
    return it->second->receive_.onPacket(PacketInfo{talk_base::Time(), size});
}

void TransportInfo::SetSendLimit(const std::string& name, uint32_t bytesPerSecond) {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    auto it = watchers_.find(name);
    if (it != watchers_.end())
        it->second->send_.set_rate(bytesPerSecond);
}

void TransportInfo::OnWritableState(const std::string& name, bool writable) {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    if (stopped_)
        return;
    writable_[name] = writable;
    const bool any = std::any_of(writable_.begin(), writable_.end(), [](const auto& e) { return e.second; });
    thread_->Post(this, any ? MSG_START : MSG_STOP);
}

void TransportInfo::OnRouteChange(const std::string& name, const cricket::Candidate& local,
                                  const cricket::Candidate& remote) {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    auto it = watchers_.find(name);
    if (it != watchers_.end())
        it->second->onRouteChange(local, remote);
}

void TransportInfo::GetInfo(std::vector<RateInfo>* infos) {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    for (const auto& [name, w] : watchers_) { // a std::map: byte-wise ascending names
        RateInfo info;
        info.name = name;
        info.route = w->route_;
        const RateWatcher::ChannelRateWatcher* parts[4] = {&w->send_.all(), &w->send_.passed(),
                                                           &w->receive_.all(), &w->receive_.passed()};
        for (int i = 0; i < 4; ++i) {
            info.rate[i] = parts[i]->GetRateKbps();
            info.packets[i] = parts[i]->packets();
            info.bytes[i] = parts[i]->bytes();
        }
        infos->push_back(info);
    }
}

void TransportInfo::StopOutput() {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    stopped_ = true;
    thread_->Clear(this);
}

void TransportInfo::OnMessage(talk_base::Message* msg) {
    {
        std::lock_guard<std::recursive_mutex> lock(lock_);
        if (stopped_)
            return;
    }
    switch (msg->message_id) {
    case MSG_START:
        thread_->Clear(this, MSG_ROUTES);
        thread_->Clear(this, MSG_RATES);
        SendRouteReport();
        SendRateReport();
        break;
    case MSG_STOP:
        thread_->Clear(this, MSG_ROUTES);
        thread_->Clear(this, MSG_RATES);
        break;
    case MSG_ROUTES:
        SendRouteReport();
        break;
    case MSG_RATES:
        SendRateReport();
        break;
    default:
        break;
    }
}

void TransportInfo::SendRouteReport() {
    std::vector<RateInfo> infos;
    GetInfo(&infos);
    if (!infos.empty())
        thread_->PostDelayed(kRouteReportMs, this, MSG_ROUTES);
    ByteBuffer buf;
    buf.WriteUInt8(0);
    buf.WriteUInt32(talk_base::Time());
    buf.WriteUInt8(0);
    buf.WriteUInt32(uint32_t(infos.size()));
    for (const RateInfo& i : infos) {
        writeShortString(&buf, i.name);
        for (const cricket::Candidate* c : {&i.route.local, &i.route.remote}) {
            writeShortString(&buf, c->type());
            writeShortString(&buf, c->protocol());
            writeShortString(&buf, c->network_name());
            buf.WriteUInt32(c->address().ip());
            buf.WriteUInt16(c->address().port());
            buf.WriteUInt32(c->generation());
        }
    }
    if (server_)
        server_->SendToAll(buf.Data(), buf.Length());
}

void TransportInfo::SendRateReport() {
    std::vector<RateInfo> infos;
    GetInfo(&infos);
    if (!infos.empty())
        thread_->PostDelayed(kRateReportMs, this, MSG_RATES);
    const uint32_t now = talk_base::Time();
    ByteBuffer buf;
    buf.WriteUInt8(0);
    buf.WriteUInt32(now);
    buf.WriteUInt8(1);
    buf.WriteUInt32(uint32_t(infos.size()));
    for (const RateInfo& i : infos) {
        const size_t n = std::min<size_t>(i.name.size(), 0xFFFF);
        buf.WriteUInt16(uint16_t(n));
        buf.WriteBytes(i.name.data(), n);
        // offered: send, receive rates; packets; bytes; then the same for the passed packets
        for (int passed = 0; passed < 2; ++passed) {
            buf.WriteUInt32(floatBits(i.rate[0 + passed]));
            buf.WriteUInt32(floatBits(i.rate[2 + passed]));
            buf.WriteUInt32(i.packets[0 + passed]);
            buf.WriteUInt32(i.packets[2 + passed]);
            buf.WriteUInt32(i.bytes[0 + passed]);
            buf.WriteUInt32(i.bytes[2 + passed]);
        }
    }
    // The figures of an external source: none in this system.
    for (int i = 0; i < 2; ++i) {
        buf.WriteUInt16(0);
        for (int k = 0; k < 4; ++k)
            buf.WriteUInt32(0);
    }
    for (int k = 0; k < 4; ++k)
        buf.WriteUInt32(0);
    if (server_)
        server_->SendToAll(buf.Data(), buf.Length());
    std::lock_guard<std::recursive_mutex> lock(lock_);
    if (stats_)
        stats_->Feed(infos, now);
}
