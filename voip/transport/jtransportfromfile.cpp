#include "voip/transport/jtransportfromfile.h"

#include "voip/base/timeutils.h"

#include <QDir>

#include <cstdio>
#include <tuple>

namespace {

constexpr uint32_t MSG_START = 32;
constexpr uint32_t MSG_AUDIO_END = 33;
constexpr uint32_t MSG_VIDEO_END = 34;
constexpr int kEndGraceMs = 200;
constexpr size_t kMaxPacket = 2048;

const char* suffixOf(int mode) {
    switch (mode) {
    case 2:
        return "_in.rtp";
    case 3:
        return "_out.rtp";
    default:
        return "_outsent.rtp";
    }
}

std::string dateName(int y, int mo, int d, int h, int mi) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d.%02d.%02d_%02d.%02d", y, mo, d, h, mi);
    return text;
}

bool canRead(const std::string& path) {
    talk_base::FileStream f;
    return f.Open(path, "rb");
}

} // namespace

void JTransportFromFile::FindDumpPair(const std::string& dir, const std::string& suffix, std::string* audio,
                                      std::string* video) {
    audio->clear();
    video->clear();
    bool found = false;
    std::tuple<int, int, int, int, int> best;
    const QStringList entries =
        QDir(QString::fromStdString(dir)).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& entry : entries) {
        int y, mo, d, h, mi;
        const std::string name = entry.toStdString();
        if (std::sscanf(name.c_str(), "%4d.%2d.%2d_%2d.%2d", &y, &mo, &d, &h, &mi) != 5)
            continue;
        const std::string stem = dateName(y, mo, d, h, mi);
        if (name != stem + "_audio" + suffix)
            continue;
        const std::string a = dir + "/" + stem + "_audio" + suffix;
        const std::string v = dir + "/" + stem + "_video" + suffix;
        if (!canRead(a) || !canRead(v))
            continue;
        const auto date = std::make_tuple(y, mo, d, h, mi);
        if (!found || date < best) {
            found = true;
            best = date;
            *audio = a;
            *video = v;
        }
    }
}

JTransportFromFile::JTransportFromFile(const std::string& name, const JTransportPrm& params)
    : mode_(params.rtpDumpMode), name_(name) {
    if (!params.rtpFiles[0].empty() || !params.rtpFiles[1].empty()) {
        files_[0] = params.rtpFiles[0];
        files_[1] = params.rtpFiles[1];
    } else {
        std::string audio, video;
        FindDumpPair(QDir::currentPath().toStdString(), suffixOf(mode_), &audio, &video);
        // Names relative to the current folder, as the dumps were found there.
        const std::string cwd = QDir::currentPath().toStdString() + "/";
        files_[0] = audio.empty() ? audio : audio.substr(cwd.size());
        files_[1] = video.empty() ? video : video.substr(cwd.size());
    }
    work_ = std::make_unique<talk_base::Thread>("transport work");
    signal_ = std::make_unique<talk_base::Thread>("transport signal");
    work_->Start();
    signal_->Start();
}

JTransportFromFile::~JTransportFromFile() {
    // Both threads stop before either goes away: each posts to the other.
    signal_->Stop();
    work_->Stop();
    work_->Clear(this);
    signal_->Clear(this);
    work_.reset();
    signal_.reset();
    readers_[0].reset();
    readers_[1].reset();
    streams_[0].Close();
    streams_[1].Close();
    SignalReady(false);
}

int JTransportFromFile::CreateChannel(const std::string& name) {
    int medium = -1;
    if (name == "audio_rtp" || name == "audio_rtcp")
        medium = 0;
    else if (name == "video_rtp" || name == "video_rtcp")
        medium = 1;
    if (medium < 0)
        return 0;
    std::lock_guard<std::mutex> lock(mutex_);
    if (streams_[medium].IsOpen())
        return 1;
    if (!streams_[medium].Open(files_[medium], "rb"))
        return 0;
    readers_[medium] = std::make_unique<talk_base::RtpDumpReader>(&streams_[medium]);
    return 1;
}

void JTransportFromFile::DestroyChannel(const std::string& name) {
    const int medium = (name == "video_rtp" || name == "video_rtcp") ? 1 : 0;
    std::lock_guard<std::mutex> lock(mutex_);
    readers_[medium].reset();
    streams_[medium].Close();
}

void JTransportFromFile::Connect() {
    work_->Post(this, MSG_START);
}

bool JTransportFromFile::ReadInto(int medium, int slot) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!readers_[medium])
        return false;
    if (!readers_[medium]->ReadPacket(&slots_[medium][slot].packet))
        return false;
    if (slots_[medium][slot].packet.data.size() > kMaxPacket)
        slots_[medium][slot].packet.data.resize(kMaxPacket);
    return true;
}

void JTransportFromFile::Schedule(int medium, int slot) {
    // A stream that started later than the other is held back by its offset.
    // Posted for its time itself, not for a delay from now: the clock may move on meanwhile.
    const int64_t due = int64_t(slots_[medium][slot].packet.elapsed_time) + start_offset_[medium];
    last_due_[medium] = due;
    signal_->PostAt(replay_start_ms_ + due, this, uint32_t(slot + kSlots * medium));
}

int64_t JTransportFromFile::EndTime(int medium) const {
    return replay_start_ms_ + last_due_[medium] + kEndGraceMs;
}

void JTransportFromFile::EndStream(int medium, int64_t whenMs) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (ended_[medium])
            return;
        ended_[medium] = true;
    }
    signal_->PostAt(whenMs, this, medium == 0 ? MSG_AUDIO_END : MSG_VIDEO_END);
}

void JTransportFromFile::Start() {
    bool started[2] = {false, false};
    uint32_t starts[2] = {0, 0};
    for (int medium = 0; medium < 2; ++medium) {
        if (!ReadInto(medium, 0)) {
            EndStream(medium, talk_base::TimeMillis());
            continue;
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            starts[medium] = readers_[medium]->start_time_ms();
        }
        started[medium] = true;
        SignalStreamStart(medium == 1, starts[medium]);
    }
    bool any = started[0] || started[1];
    if (any) {
        uint32_t earliest = 0;
        bool first = true;
        for (int m = 0; m < 2; ++m) {
            if (started[m] && (first || talk_base::TimeDiff(starts[m], earliest) < 0)) {
                earliest = starts[m];
                first = false;
            }
        }
        for (int m = 0; m < 2; ++m)
            start_offset_[m] = started[m] ? talk_base::TimeDiff(starts[m], earliest) : 0;
    }
    replay_start_ms_ = talk_base::TimeMillis();
    for (int m = 0; m < 2; ++m) {
        if (started[m])
            Schedule(m, 0);
    }
    if (any)
        SignalReady(true);
    for (int slot = 1; slot < kSlots; ++slot) {
        for (int m = 0; m < 2; ++m) {
            if (!started[m])
                continue;
            if (ReadInto(m, slot)) {
                Schedule(m, slot);
            } else {
                // A short dump: its end is told once its last packet has played.
                EndStream(m, EndTime(m));
                started[m] = false;
            }
        }
    }
}

void JTransportFromFile::OnMessage(talk_base::Message* msg) {
    const uint32_t id = msg->message_id;
    if (id == MSG_START) {
        Start();
        return;
    }
    if (id == MSG_AUDIO_END || id == MSG_VIDEO_END) {
        SignalStreamEnd(id == MSG_VIDEO_END);
        return;
    }
    if (id >= 2 * kSlots)
        return;
    const int medium = int(id) / kSlots;
    const int slot = int(id) % kSlots;
    if (work_->IsCurrent()) {
        if (ReadInto(medium, slot)) {
            Schedule(medium, slot);
        } else {
            EndStream(medium, EndTime(medium));
        }
        return;
    }
    const talk_base::RtpDumpPacket& p = slots_[medium][slot].packet;
    const std::string packet = p.data;
    const char* name =
        medium == 0 ? (p.is_rtcp ? "audio_rtcp" : "audio_rtp") : (p.is_rtcp ? "video_rtcp" : "video_rtp");
    SignalReadPacket(name, packet.data(), packet.size());
    work_->Post(this, id);
}
