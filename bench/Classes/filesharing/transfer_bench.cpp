// 50 MB through the file sharing steps over loopback (the download step with its digest and move, the
// chunked upload with its confirmations) and the same bytes moved by curl against the same host: the
// download as one GET, the upload as the same chunk requests in one curl process (one connection).
// The ratio of each pair is what matters; run them in one go. The host runs on a thread of its own, so
// neither our client nor curl shares its event loop.
#include "Classes/filesharing/fileendpoints.h"
#include "Classes/filesharing/filesharingmanager.h"
#include "Classes/filesharing/media/mediatools.h"
#include "Classes/filesharing/uploadoperations.h"
#include "platform/foundation/appfolders.h"
#include "platform/foundation/atomicfile.h"
#include "platform/foundation/config.h"
#include "platform/foundation/networkstate.h"
#include "platform/foundation/userdefaults.h"
#include "testnet/files/fileserver.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <benchmark/benchmark.h>

using FS = MCFileMessageState;
using testnet::files::FileServer;

namespace {

constexpr qint64 kBytes = 50LL * 1024 * 1024;

struct Fixture {
    QTemporaryDir dir;
    QThread hostThread;
    QObject onHostThread;
    std::unique_ptr<testnet::TestNet> net;
    FileServer* host = nullptr;
    QByteArray bytes;
    std::unique_ptr<MCFileSharingManager> manager;
    std::uint64_t nextId = 1;

    Fixture() {
        platform::AppFolders::setDataDir(dir.path());
        platform::AppFolders::ensureFolders();
        platform::NetworkState::instance().setOverride(platform::NetworkKind::WiFi);
        platform::UserDefaults::standard().setValue(kFileAutoacceptPreference, 2);
        hostThread.start();
        onHostThread.moveToThread(&hostThread);
        QString config;
        onHost([&] {
            net = std::make_unique<testnet::TestNet>();
            net->start(nullptr, {QStringLiteral("files")});
            host = net->service<FileServer>(QStringLiteral("files"));
            config = net->configText();
        });
        platform::Config::instance().parse(config);
        fileendpoints::loadFromConfig();
        bytes.resize(kBytes);
        for (qint64 i = 0; i < kBytes; ++i) {
            bytes[i] = char((i * 2654435761u) >> 13);
        }
        manager =
            std::make_unique<MCFileSharingManager>(nullptr, dir.filePath(QStringLiteral("files.plist")));
        manager->start();
        // The video module, loaded once a run for the first video's thumbnail after its download is
        // done, is loaded here: the first round would otherwise see its done state only after the load.
        filesharing::mediatools();
    }
    ~Fixture() {
        manager.reset();
        onHost([&] { net.reset(); });
        hostThread.quit();
        hostThread.wait();
    }

    // Runs `work` on the host's thread and waits for it.
    void onHost(const std::function<void()>& work) {
        QMetaObject::invokeMethod(&onHostThread, work, Qt::BlockingQueuedConnection);
    }
    QString addFile(const QString& name) {
        QString code;
        onHost([&] { code = host->addFile(name, "video/mp4", bytes); });
        return code;
    }

    // Runs the message's step until `done`; the ns from the start to the first sight of the step in work
    // (after the manager's 0.1 s next-step timer), seen between two turns of the event loop.
    qint64 run(const MCMsgPtr& message, const std::function<bool()>& done) {
        QElapsedTimer sinceStart;
        sinceStart.start();
        qint64 stepSeenNs = -1;
        manager->processMessage(message);
        QDeadlineTimer deadline(120000);
        while (!done() && !deadline.hasExpired()) {
            if (stepSeenNs < 0 && manager->isMessageProcessingRightNow(message->localId())) {
                stepSeenNs = sinceStart.nsecsElapsed();
            }
            if (manager->isWaitingForSave(message->localId())) {
                manager->processSavedMessages(
                    {{message->peerBuddyPID(),
                      QVariantMap{{QStringLiteral("updated_messages"),
                                   QVariantList{QVariantMap{
                                       {QStringLiteral("localId"), quint64(message->localId())}}}}}}});
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        return stepSeenNs;
    }

    MCMsgPtr message(MCMsgType type, bool outgoing, FS state) {
        MCMsgPtr m = MCMsg::create();
        m->setLocalId(nextId++);
        m->setType(std::int32_t(type));
        m->setIsOutgoing(outgoing);
        m->setFileMessageState(state);
        m->setState(MCMsgState::InProgress);
        m->setPeerBuddyPID(QStringLiteral("me|mmp|peer"));
        return m;
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_DownloadStep(benchmark::State& state) {
    Fixture& f = fixture();
    double stepMs = 0;
    const QString code = f.addFile(QStringLiteral("big.mp4"));
    for (auto _ : state) {
        QDir(MCFileSharingFolders::sharedFilesDirPath()).removeRecursively();
        MCMsgPtr m = f.message(MCMsgType::Video, false, FS::Download);
        filerecords::setDescriptor(*m, MCFileDescriptor{});
        MCFileXferProtocolInfo host = MCFileXferProtocolInfo::initWithLinkCodeUrlString(
            QStringLiteral("http://files.kvim.test/get/") + code);
        host.hostFileUrl = f.host->origin() + QStringLiteral("/dl/") + code;
        host.hostFileName = QStringLiteral("big.mp4");
        host.hostSize = std::uint64_t(kBytes);
        filerecords::setHostInfo(*m, host);
        // The last round's thumbnail, made after its file, is not this round's work.
        // (It may ask the main thread for the media module, so the main thread keeps serving.)
        while (QThreadPool::globalInstance()->activeThreadCount() > 0) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        QCoreApplication::processEvents();
        QElapsedTimer timer;
        timer.start();
        const qint64 stepSeen =
            f.run(m, [&] { return m->fileMessageState() == FS::Done || m->state() == MCMsgState::Failed; });
        const qint64 total = timer.nsecsElapsed();
        state.SetIterationTime(double(total) / 1e9);
        stepMs += double(total - stepSeen) / 1e6;
        if (m->fileMessageState() != FS::Done) {
            state.SkipWithError("the download did not finish");
        }
    }
    state.SetBytesProcessed(state.iterations() * kBytes);
    // The step alone, without the wait for the manager's first pass (about 0.1 s, as specified).
    state.counters["step_ms"] = stepMs / double(state.iterations());
}

void BM_CurlDownload(benchmark::State& state) {
    Fixture& f = fixture();
    const QString code = f.addFile(QStringLiteral("big2.mp4"));
    const QString target = f.dir.filePath(QStringLiteral("curl.out"));
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        QProcess curl;
        curl.start(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("-o"), target,
                                            f.host->origin() + QStringLiteral("/dl/") + code});
        while (curl.state() != QProcess::NotRunning) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
    state.SetBytesProcessed(state.iterations() * kBytes);
}

void BM_UploadStep(benchmark::State& state) {
    Fixture& f = fixture();
    MCFileDescriptor descriptor;
    descriptor.localFileId = QStringLiteral("bigup");
    descriptor.fileExtension = QStringLiteral("mp4");
    platform::AtomicFile::write(descriptor.filePath(), f.bytes);
    for (auto _ : state) {
        MCMsgPtr m = f.message(MCMsgType::Video, true, FS::Upload);
        filerecords::setDescriptor(*m, descriptor);
        QElapsedTimer timer;
        timer.start();
        f.run(m, [&] { return m->fileMessageState() != FS::Upload || m->state() == MCMsgState::Failed; });
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        if (m->fileMessageState() == FS::Upload) {
            state.SkipWithError("the upload did not finish");
        }
    }
    state.SetBytesProcessed(state.iterations() * kBytes);
}

void BM_CurlUpload(benchmark::State& state) {
    Fixture& f = fixture();
    const qint64 chunk = MCUploadFileOperation::bestCurrentNetworkPocketSize();
    // The same chunk requests as the upload step makes, in one curl process.
    QStringList config;
    int n = 0;
    for (qint64 offset = 0; offset < kBytes; offset += chunk, ++n) {
        const qint64 size = std::min(chunk, kBytes - offset);
        const QString part = f.dir.filePath(QStringLiteral("part%1").arg(n));
        platform::AtomicFile::write(part, f.bytes.mid(offset, size));
        if (n > 0) {
            config << QStringLiteral("next");
        }
        config << QStringLiteral("url = \"%1/upload/curl\"").arg(f.host->origin())
               << QStringLiteral("data-binary = \"@%1\"").arg(part)
               << QStringLiteral("header = \"X-Content-Range: bytes %1-%2/%3\"")
                      .arg(offset)
                      .arg(offset + size - 1)
                      .arg(kBytes)
               << QStringLiteral("header = \"Session-ID: curl\"")
               << QStringLiteral("header = \"Content-Type: application/octet-stream\"")
               << QStringLiteral("header = \"Content-Disposition: attachment; filename=\\\"curl.mp4\\\"\"")
               << QStringLiteral("output = \"/dev/null\"") << QStringLiteral("silent");
    }
    const QString configPath = f.dir.filePath(QStringLiteral("curl.conf"));
    platform::AtomicFile::write(configPath, config.join(QLatin1Char('\n')).toUtf8());
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        QProcess curl;
        curl.start(QStringLiteral("curl"), {QStringLiteral("-K"), configPath});
        while (curl.state() != QProcess::NotRunning) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
    state.SetBytesProcessed(state.iterations() * kBytes);
}

// What the app's start adds: the file hosts read from the configuration, and the manager with its queues
// (no file, store or network is touched before its first pass, 10 s after activation).
void BM_StartFileSharing(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        fileendpoints::loadFromConfig();
        auto manager =
            std::make_unique<MCFileSharingManager>(nullptr, f.dir.filePath(QStringLiteral("start.plist")));
        benchmark::DoNotOptimize(manager.get());
    }
}

BENCHMARK(BM_StartFileSharing)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DownloadStep)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CurlDownload)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_UploadStep)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CurlUpload)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
