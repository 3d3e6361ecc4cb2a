// Prints how long a call takes from the callee's Accept until media flows both ways (both call managers
// in state 6: each side's incoming audio stream connected): two call managers in one process, each with
// a real call engine (WAV files for its devices), their accounts joined by a wire that carries the call
// set-up and the signalling texts as the IM servers do, the loopback network's STUN and relay servers,
// media over 127.0.0.1. Each call is set up and ended as the app does (engine made and destroyed).
// Usage: callaccept_bench [CALLS [RING_MS]]: the callee answers RING_MS after its phone began to ring
// (0, the default: at once; a person takes a second or more, during which the call connects).
// Besides the total it prints where the time goes, as the wire and the managers show it: when each
// side's first signalling text after the Accept left, and when each side reached state 6.
#include "Classes/calls/voipmanager.h"
#include "media/devices/wavfile.h"
#include "platform/foundation/notificationcenter.h"
#include "testnet/voip/callservers.h"
#include "tests/support/testsupport.h"
#include "voip/voip.h"
#include "voip/voipparams.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <vector>

namespace {

// The engine's parameters file is one for the process: each engine is made with its own under a lock.
std::mutex g_engineMutex;

std::unique_ptr<voip::VoIP> makeEngine(const QString& dir) {
    std::lock_guard lock(g_engineMutex);
    QFile params(dir + QStringLiteral("/voip.korvel.txt"));
    if (!params.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return nullptr;
    params.write(QStringLiteral("{\"audioFileMic\": \"%1/mic.wav\", \"audioFileSpk\": \"%1/speaker.wav\"}")
                     .arg(dir)
                     .toUtf8());
    params.close();
    voip::SetDocumentsPath(dir.toStdString());
    // Both managers run here: their candidates are loopback addresses.
    voip::SetLoopbackCandidatesAllowed(true);
    return std::unique_ptr<voip::VoIP>(voip::CreateVoIP(nullptr));
}

// A tone of `hz` for the engine's microphone file.
bool writeTone(const QString& path, double hz) {
    constexpr int kRate = 16000;
    std::vector<int16_t> samples(kRate * 60);
    for (size_t n = 0; n < samples.size(); ++n)
        samples[n] = int16_t(8000 * std::sin(2 * M_PI * hz * double(n) / kRate));
    auto w = media::WavWriter::Create();
    w->SetSampleRate(kRate);
    w->SetChannels(1);
    w->SetBitsPerSample(16);
    return w->Open(path.toUtf8().constData()) == 0 && w->Write(samples.data(), int(samples.size() * 2));
}

struct Side;

std::int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The moment of the Accept, and what followed it; set from the engines' threads.
struct Marks {
    std::atomic<std::int64_t> accept{-1};
    std::atomic<std::int64_t> firstText[2] = {-1, -1};
    std::atomic<std::int64_t> inCall[2] = {-1, -1};

    void reset() {
        accept = -1;
        for (int i = 0; i < 2; ++i)
            firstText[i] = inCall[i] = -1;
    }
    static void mark(std::atomic<std::int64_t>& slot, std::int64_t since) {
        std::int64_t unset = -1;
        if (since >= 0)
            slot.compare_exchange_strong(unset, nowNs() - since);
    }
};
Marks g_marks;

// An account whose call requests, answers and texts reach the other side's manager directly.
class WireAccount final : public VoipAccount {
public:
    WireAccount(QString login, Side* self, int index)
        : login_(std::move(login)), self_(self), index_(index) {}
    QString uid() const override { return login_ + QStringLiteral("|mmp"); }
    QString loginUid() const override { return login_; }
    QString service() const override { return QStringLiteral("kvim"); }
    bool connectedToHost() const override { return true; }
    QString pidWithUid(const QString& uid) const override { return login_ + QStringLiteral("|mmp|") + uid; }
    void sendWebrtcCallRequest(const QString& buddy, bool) override;
    void sendWebrtcStatusOk(const IMUdpMediaConfig& c) override;
    void sendWebrtcStatusDecline(const IMUdpMediaConfig& c) override;
    void sendWebrtcSignallingJson(const IMUdpMediaConfig& c, const QByteArray& json) override;
    Side* peer = nullptr;

private:
    QString login_;
    Side* self_;
    int index_;
};

struct Side {
    Side(const QString& login, const QString& dir, int index) : dir(dir) {
        account = std::make_shared<WireAccount>(login, this, index);
        VoipManager::Environment env;
        env.createEngine = [dir] { return makeEngine(dir); };
        env.isKnownContact = [](const QString&) { return true; };
        manager = std::make_unique<VoipManager>(std::move(env));
    }
    QString dir;
    std::shared_ptr<WireAccount> account;
    std::unique_ptr<VoipManager> manager;
};

void WireAccount::sendWebrtcCallRequest(const QString& buddy, bool) {
    const testnet::voip::CallServerAddresses servers = testnet::voip::callServerAddresses();
    QByteArray id(16, '\0');
    for (char& c : id)
        c = char('a' + QRandomGenerator::global()->bounded(26));
    IMUdpMediaConfig session(id, id, QByteArray(), servers.stun, servers.udpRelay, servers.tcpRelay);
    session.peer = buddy;
    self_->manager->receivedVoipSession(session);
    IMUdpMediaConfig offer = session;
    offer.peer = login_;
    offer.requestNumber = QRandomGenerator::global()->generate();
    peer->manager->udpMediaReceived(offer, peer->account);
}
void WireAccount::sendWebrtcStatusOk(const IMUdpMediaConfig& c) {
    peer->manager->callAccepted(c.sessionId);
}
void WireAccount::sendWebrtcStatusDecline(const IMUdpMediaConfig& c) {
    peer->manager->callDeclined(c.sessionId);
}
void WireAccount::sendWebrtcSignallingJson(const IMUdpMediaConfig& c, const QByteArray& json) {
    Marks::mark(g_marks.firstText[index_], g_marks.accept);
    peer->manager->jsonReceived(json, c.sessionId);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int calls = argc > 1 ? std::max(1, atoi(argv[1])) : 15;
    const int ringMs = argc > 2 ? std::max(0, atoi(argv[2])) : 0;
    testnet::voip::StunServer stun;
    testnet::voip::RelayServer relay;
    QString error;
    if (!stun.start(&error) || !relay.start(&error)) {
        std::fprintf(stderr, "callaccept_bench: %s\n", qPrintable(error));
        return 1;
    }
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath("a"));
    QDir().mkpath(dir.filePath("b"));
    if (!writeTone(dir.filePath("a/mic.wav"), 440) || !writeTone(dir.filePath("b/mic.wav"), 1000)) {
        std::fprintf(stderr, "callaccept_bench: cannot write the tones\n");
        return 1;
    }
    Side a(QStringLiteral("100"), dir.filePath("a"), 0);
    Side b(QStringLiteral("200"), dir.filePath("b"), 1);
    a.account->peer = &b;
    b.account->peer = &a;
    a.manager->setProfile(a.account);

    // Each side's state 6 as it is announced; both in it: the second one's notification sees both.
    std::atomic<qint64> bothFlowing{-1};
    platform::Subscription watch = platform::NotificationCenter::instance().subscribe(
        kVoipManagerStateChangedNotification, nullptr, [&](const platform::Notification&) {
            const std::int64_t since = g_marks.accept;
            if (a.manager->state() == kVoipInCall)
                Marks::mark(g_marks.inCall[0], since);
            if (b.manager->state() == kVoipInCall)
                Marks::mark(g_marks.inCall[1], since);
            if (a.manager->state() == kVoipInCall && b.manager->state() == kVoipInCall && bothFlowing < 0 &&
                since >= 0)
                bothFlowing = nowNs() - since;
        });

    std::vector<double> ms;
    // From the Accept: the callee's first text, the caller's first text, the callee in 6, the caller in 6.
    std::array<std::vector<double>, 4> phases;
    for (int i = 0; i < calls; ++i) {
        a.manager->startCall(QStringLiteral("200"), false);
        if (!tivra::test::waitUntil([&] { return b.manager->state() == kVoipIncoming; }, 20000)) {
            std::fprintf(stderr, "callaccept_bench: the callee never rang\n");
            return 1;
        }
        if (ringMs > 0) {
            QElapsedTimer ringing;
            ringing.start();
            tivra::test::waitUntil([&] { return ringing.elapsed() >= ringMs; }, ringMs + 1000);
        }
        bothFlowing = -1;
        g_marks.reset();
        g_marks.accept = nowNs();
        b.manager->acceptCall();
        if (!tivra::test::waitUntil([&] { return bothFlowing >= 0; }, 30000)) {
            std::fprintf(stderr, "callaccept_bench: no media both ways (states %d, %d)\n", a.manager->state(),
                         b.manager->state());
            return 1;
        }
        ms.push_back(double(bothFlowing) / 1e6);
        const std::int64_t marks[4] = {g_marks.firstText[1], g_marks.firstText[0], g_marks.inCall[1],
                                       g_marks.inCall[0]};
        g_marks.accept = -1;
        for (int p = 0; p < 4; ++p)
            phases[p].push_back(marks[p] < 0 ? NAN : double(marks[p]) / 1e6);
        a.manager->stopCall();
        if (!tivra::test::waitUntil(
                [&] { return a.manager->state() == kVoipIdle && b.manager->state() == kVoipIdle; }, 20000)) {
            std::fprintf(stderr, "callaccept_bench: the call did not end\n");
            return 1;
        }
    }
    std::sort(ms.begin(), ms.end());
    std::printf("from the callee's Accept to media both ways on loopback: median %.1f ms, smallest %.1f ms, "
                "largest %.1f ms (%d calls, answered %d ms after the ring)\n",
                ms[ms.size() / 2], ms.front(), ms.back(), calls, ringMs);
    const char* const names[4] = {"the callee's first text left", "the caller's first text left",
                                  "the callee in state 6", "the caller in state 6"};
    for (int p = 0; p < 4; ++p) {
        std::vector<double>& v = phases[p];
        // A side that sent nothing after the Accept (its texts had all gone while it rang) has no mark.
        const size_t marked =
            size_t(std::count_if(v.begin(), v.end(), [](double x) { return !std::isnan(x); }));
        v.erase(std::remove_if(v.begin(), v.end(), [](double x) { return std::isnan(x); }), v.end());
        std::sort(v.begin(), v.end());
        if (v.empty())
            std::printf("  %s: never\n", names[p]);
        else
            std::printf("  %s: median %.1f ms after the Accept (%.1f-%.1f, %zu of %d calls)\n", names[p],
                        v[v.size() / 2], v.front(), v.back(), marked, calls);
    }
    return 0;
}
