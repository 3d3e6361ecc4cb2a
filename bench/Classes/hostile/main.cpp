// Hostile answers from outside while the app's main thread goes on: the maps service's pictures and
// places, and the sign-up captcha, from a loopback server that sends pictures that would decode to
// gigabytes and bodies without end. Every event the main thread handles is timed, and the process's
// resident memory is sampled all along, so each benchmark reports the longest event and how far the
// memory rose above the figure it started from. The server runs in a process of its own (this program
// started again with "--serve NAME"), so that what it allocates to send is not counted as the app's;
// wholeapp.sh starts the same server for the whole app, as its maps, file and sign-up host.
#include "Classes/accounts/registration/registermanager.h"
#include "Classes/location/locationsettings.h"
#include "Classes/location/mapsservice.h"
#include "Classes/location/placesmanager.h"
#include "Classes/uikit/utils/systeminfo.h"
#include "bench/support/timedapplication.h"
#include "platform/foundation/appfolders.h"
#include "platform/foundation/config.h"
#include "platform/foundation/networkstate.h"
#include "platform/foundation/userdefaults.h"
#include "platform/ui/alert.h"
#include "testnet/hostile/hostileserver.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <atomic>
#include <benchmark/benchmark.h>
#include <thread>
#include <unistd.h>

using testnet::hostile::HostileServer;

namespace {

qint64 residentBytes() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) {
        return 0;
    }
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.value(1).toLongLong() * sysconf(_SC_PAGESIZE);
}

// Samples the resident memory every 2 ms on a thread of its own, and keeps the highest figure.
class MemoryPeak {
public:
    MemoryPeak() : idle_(residentBytes()), peak_(idle_) {
        sampler_ = std::thread([this] {
            while (!stop_) {
                const qint64 now = residentBytes();
                qint64 seen = peak_;
                while (now > seen && !peak_.compare_exchange_weak(seen, now)) {
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
    }
    ~MemoryPeak() {
        stop_ = true;
        sampler_.join();
    }
    double aboveIdleMb() const { return double(peak_ - idle_) / (1024 * 1024); }
    double idleMb() const { return double(idle_) / (1024 * 1024); }

private:
    qint64 idle_;
    std::atomic<qint64> peak_;
    std::atomic<bool> stop_{false};
    std::thread sampler_;
};

bool waitFor(const std::function<bool()>& done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return done();
}

struct Recorder : MILocationGMResponseDelegate, MILocationPlacesManagerDelegate {
    int answers = 0;
    void onGMResponse(const QString&) override { ++answers; }
    void onGMError(const LocationError&) override { ++answers; }
    bool answersImage() const override { return true; }
    void onGMResponseImage(const QImage&) override { ++answers; }
    void onLocationPlacesResponse(const PlaceList&) override { ++answers; }
    void onLocationPlacesError(const LocationError&) override { ++answers; }
    void onLocationDistanceResponse() override {}
    void onLocationDistanceError(const LocationError&) override {}
    void onLocationPlacesItemInfoResponse(const QVariantMap&) override {}
    void onLocationPlacesItemInfoError(const LocationError&) override {}
    void onPlacesRequestError(const LocationError&) override { ++answers; }
};

QByteArray png(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A vector drawing of about 1 MB that would be drawn at 30000 by 30000 pixels.
QByteArray bigSvg() {
    QByteArray svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"30000\" height=\"30000\">";
    while (svg.size() < 1024 * 1024) {
        svg += "<circle cx=\"15000\" cy=\"15000\" r=\"14000\" fill=\"#3a6ea5\" stroke=\"#000\"/>";
    }
    return svg + "</svg>";
}

QByteArray placesAnswer(const QString& origin) {
    QJsonArray results;
    for (int i = 0; i < 300; ++i) {
        results.append(QJsonObject{
            {QStringLiteral("name"), QStringLiteral("p%1").arg(i)},
            {QStringLiteral("icon"), QString(origin + QStringLiteral("/icons/i%1.png").arg(i))},
            {QStringLiteral("geometry"),
             QJsonObject{{QStringLiteral("location"),
                          QJsonObject{{QStringLiteral("lat"), 55.7}, {QStringLiteral("lng"), 37.6}}}}}});
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("status"), QStringLiteral("OK")},
                                     {QStringLiteral("results"), results}})
        .toJson();
}

// The file host's answer for any link: one photo, its preview and its bytes on this server.
QByteArray photoDescription(const QString& origin) {
    const QJsonObject entry{{QStringLiteral("dlink"), QString(origin + QStringLiteral("/dl/p"))},
                            {QStringLiteral("static"), QString(origin + QStringLiteral("/static/p"))},
                            {QStringLiteral("fileid"), QStringLiteral("p")},
                            {QStringLiteral("md5"), QStringLiteral("0123456789abcdef0123456789abcdef")},
                            {QStringLiteral("filename"), QStringLiteral("photo.jpg")},
                            {QStringLiteral("mime"), QStringLiteral("image/jpeg")},
                            {QStringLiteral("filesize"), 400000},
                            {QStringLiteral("is_previewable"), 1}};
    return QJsonDocument(QJsonObject{{QStringLiteral("file_list"), QJsonArray{entry}},
                                     {QStringLiteral("delay"), 0},
                                     {QStringLiteral("file_notready_count"), 0}})
        .toJson();
}

// The app's folders in a temporary one, the maps and sign-up services at `server`.
class Sandbox {
public:
    explicit Sandbox(const QString& origin) {
        platform::AppFolders::setDataDir(dir_.path());
        platform::AppFolders::ensureFolders();
        platform::UserDefaults::resetStandard();
        platform::NetworkState::instance().setOverride(platform::NetworkKind::WiFi);
        platform::Config::instance().parse(
            QStringLiteral("[maps]\napi=%1\nkey=a2V5\n[kvim]\nsignup=%1\nwebmail=%1\n").arg(origin));
        uikit::MCSystemInfo::instance().appDataDir = [this] {
            return dir_.filePath(QStringLiteral("Documents/user"));
        };
        MCLocationSettings::reload();
    }
    ~Sandbox() {
        uikit::MCSystemInfo::instance().appDataDir = nullptr;
        platform::Config::instance().clear();
        platform::AppFolders::setDataDir(QString());
    }

private:
    QTemporaryDir dir_;
};

// What the server answers in each benchmark.
void configure(HostileServer& server, const QString& scenario) {
    server.answer(QStringLiteral("/cgi-bin/signup"),
                  {HostileServer::Mode::Body, 200, "text/xml",
                   "<r><param name=\"ID\" value=\"1\"/><param name=\"security_image_id\" value=\"2\"/>"
                   "<param name=\"security_image_link\" value=\"c.png\"/></r>"});
    server.answer(QStringLiteral("/maps/api/place/search/json"),
                  {HostileServer::Mode::Body, 200, "application/json", placesAnswer(server.origin())});
    // The file host's description of a shared photo, whose preview and file lie on this server.
    server.answer(QStringLiteral("/get/"),
                  {HostileServer::Mode::Body, 200, "application/json", photoDescription(server.origin())});
    if (scenario == QLatin1String("pictures")) {
        server.answer(QStringLiteral("/maps/api/staticmap"),
                      {HostileServer::Mode::Body, 200, "image/svg+xml", bigSvg()});
        // The largest map allowed, really drawn: 2048 by 2048.
        server.answer(QStringLiteral("/maps/api/streetview"),
                      {HostileServer::Mode::Body, 200, "image/png", png({2048, 2048})});
        server.answer(QStringLiteral("/icons/"), {HostileServer::Mode::Body, 200, "image/png",
                                                  HostileServer::pngClaiming(60000, 60000)});
        server.answer(QStringLiteral("/cgi-bin/c.png"),
                      {HostileServer::Mode::Body, 200, "image/png", HostileServer::svgzPicture()});
        server.answer(QStringLiteral("/static/"), {HostileServer::Mode::Body, 200, "image/jpeg",
                                                   HostileServer::pngClaiming(60000, 60000)});
        server.answer(QStringLiteral("/dl/"), {HostileServer::Mode::Body, 200, "image/jpeg", bigSvg()});
    } else if (scenario == QLatin1String("trickle")) {
        // One byte every 5 s of a real map, for as long as the client waits.
        const HostileServer::Answer trickle{
            HostileServer::Mode::Trickle, 200, "image/png", png({640, 640}), 1LL << 30, 5000};
        server.answer(QStringLiteral("/maps/api/"), trickle);
        server.answer(QStringLiteral("/icons/"), trickle);
        server.answer(QStringLiteral("/cgi-bin/c.png"), trickle);
        server.answer(QStringLiteral("/static/"), trickle);
        server.answer(QStringLiteral("/dl/"), trickle);
    } else {
        const HostileServer::Answer endless{HostileServer::Mode::Endless, 200, "image/png", {}, 2LL << 30};
        server.answer(QStringLiteral("/maps/api/"), endless);
        server.answer(QStringLiteral("/icons/"), endless);
        server.answer(QStringLiteral("/cgi-bin/c.png"), endless);
        server.answer(QStringLiteral("/static/"), endless);
        server.answer(QStringLiteral("/dl/"), endless);
    }
}

// The server's process: prints its origin, serves until its input ends, then prints the body bytes it
// sent. Ends by itself after ten minutes at the latest.
int serve(int argc, char** argv, const QString& scenario) {
    QCoreApplication app(argc, argv);
    HostileServer server;
    if (!server.listen()) {
        return 1;
    }
    configure(server, scenario);
    QTextStream out(stdout);
    out << server.origin() << Qt::endl;
    QSocketNotifier input(0, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char byte = 0;
        if (::read(0, &byte, 1) <= 0) {
            input.setEnabled(false);
            out << server.bodyBytesSent() << Qt::endl;
            app.quit();
        }
    });
    QTimer::singleShot(10 * 60 * 1000, &app, &QCoreApplication::quit);
    return app.exec();
}

class ServerProcess {
public:
    explicit ServerProcess(const QString& scenario) {
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--serve"), scenario});
        while (!process_.canReadLine() && process_.waitForReadyRead(10000)) {
        }
        origin_ = QString::fromLatin1(process_.readLine().trimmed());
    }
    ~ServerProcess() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
    QString origin() const { return origin_; }
    // Ends the server; the body bytes it sent.
    qint64 stop() {
        process_.closeWriteChannel();
        process_.waitForFinished(10000);
        return process_.readAll().trimmed().toLongLong();
    }

private:
    QProcess process_;
    QString origin_;
};

void mapsAndCaptcha(benchmark::State& state, const QString& scenario) {
    for (auto _ : state) {
        ServerProcess server(scenario);
        if (server.origin().isEmpty()) {
            state.SkipWithError("the server did not start");
            return;
        }
        Sandbox sandbox(server.origin());
        tivra::bench::TimedApplication::resetLongestEvent();
        MemoryPeak memory;
        Recorder recorder;
        int expected = 0;
        // Street views and maps of the message list and the map screen, eight at once.
        std::vector<std::unique_ptr<MCLocationGoogleMapsService>> maps;
        for (int i = 0; i < 8; ++i) {
            maps.push_back(std::make_unique<MCLocationGoogleMapsService>());
            maps.back()->setShouldCacheFileInMemory(i % 2 == 1);
            maps.back()->getStaticMap({55.0 + i, 37.0}, &recorder);
            ++expected;
        }
        MCLocationPlacesManager places;
        places.getPlacesByLocation({55.7, 37.6}, &recorder);
        ++expected;
        accounts::RegisterManager signUp;
        int started = 0;
        QObject::connect(&signUp, &accounts::RegisterManager::startComplete, [&started](bool) { ++started; });
        signUp.doStart();
        waitFor([&] { return recorder.answers >= expected && started > 0 && !places.isQuerying(); }, 120000);
        state.counters["answers"] = recorder.answers + started;
        state.counters["longest_main_thread_event_ms"] =
            double(tivra::bench::TimedApplication::longestEventNs()) / 1e6;
        state.counters["memory_above_idle_MB"] = memory.aboveIdleMb();
        state.counters["idle_MB"] = memory.idleMb();
        state.counters["bytes_sent_MB"] = double(server.stop()) / (1024 * 1024);
    }
}

void HostilePictures(benchmark::State& state) {
    mapsAndCaptcha(state, QStringLiteral("pictures"));
}
BENCHMARK(HostilePictures)->Iterations(1)->Unit(benchmark::kMillisecond);

void EndlessBodies(benchmark::State& state) {
    mapsAndCaptcha(state, QStringLiteral("endless"));
}
BENCHMARK(EndlessBodies)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && qstrcmp(argv[1], "--serve") == 0) {
        return serve(argc, argv, QString::fromLatin1(argv[2]));
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    tivra::bench::TimedApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
