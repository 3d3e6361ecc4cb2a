// The contacts tab's start-up against an empty Qt Widgets window, each measured in a process of its
// own started from this binary: the time from starting the process until the window has painted (the
// list with its first rows, or the empty window), and the peak resident memory at that moment. The
// contact list holds 2,000 contacts of the merged list. The counters are the two ratios; each side is
// the median of five runs.
#include "Classes/bridge/profilesmanager.h"
#include "Classes/contactlist/list/contactlistviewcontroller.h"
#include "Classes/contacts/buddy.h"
#include "Classes/contacts/compositebuddylist.h"
#include "platform/foundation/appfolders.h"
#include "platform/ui/window.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>

namespace {

qint64 peakRssKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

struct Run {
    double ms = 0;
    double kib = 0;
};

Run runChild(const QString& mode) {
    QProcess child;
    QElapsedTimer t;
    t.start();
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--startup-child=") + mode});
    // The child prints "ready <ms since main> <peak KiB>" once it has painted; the time counted is from
    // starting the process (loading the program and Qt included) until that line.
    QByteArray out;
    while (!out.contains('\n') && child.waitForReadyRead(60000))
        out += child.readAllStandardOutput();
    const double ms = double(t.nsecsElapsed()) / 1e6;
    child.waitForFinished(60000);
    const QList<QByteArray> parts = out.trimmed().split(' ');
    Run r;
    r.ms = parts.value(0) == "ready" ? ms : 0;
    r.kib = parts.value(2).toDouble();
    return r;
}

double median(QList<double> v) {
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v[v.size() / 2];
}

void BM_ContactListStartup(benchmark::State& state) {
    QList<double> emptyMs, emptyKiB, listMs, listKiB;
    for (auto _ : state) {
        for (int i = 0; i < 5; ++i) {
            const Run e = runChild(QStringLiteral("empty"));
            const Run l = runChild(QStringLiteral("contacts"));
            emptyMs << e.ms;
            emptyKiB << e.kib;
            listMs << l.ms;
            listKiB << l.kib;
        }
    }
    state.counters["empty_ms"] = median(emptyMs);
    state.counters["list_ms"] = median(listMs);
    state.counters["time_ratio"] = median(listMs) / std::max(1.0, median(emptyMs));
    state.counters["empty_MiB"] = median(emptyKiB) / 1024;
    state.counters["list_MiB"] = median(listKiB) / 1024;
    state.counters["memory_ratio"] = median(listKiB) / std::max(1.0, median(emptyKiB));
}
BENCHMARK(BM_ContactListStartup)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

// The child side: shows its window and reports once it has painted.
namespace startupbench {

int runChild(const QString& mode, QElapsedTimer& sinceStart) {
    auto report = [&] {
        std::printf("ready %.1f %lld\n", double(sinceStart.nsecsElapsed()) / 1e6, peakRssKiB());
        std::fflush(stdout);
        QCoreApplication::exit(0);
    };
    if (mode == QLatin1String("empty")) {
        QWidget window;
        window.resize(360, 640);
        window.show();
        QTimer::singleShot(0, &window, report);
        return QApplication::exec();
    }
    QTemporaryDir dir;
    platform::AppFolders::setDataDir(dir.path());
    platform::AppFolders::ensureFolders();
    ProfilesManager::Options options;
    options.disableLoad = true;
    options.autoConnect = false;
    ProfilesManager::setOptions(options);
    QList<BuddyPtr> buddies;
    for (int i = 0; i < 2000; ++i) {
        auto b = std::make_shared<Buddy>(QStringLiteral("user%1@example.test").arg(i), IMContactHandle());
        b->updateInfo({{QStringLiteral("friendly"), QStringLiteral("Контакт %1").arg(i)},
                       {QStringLiteral("pid"), QStringLiteral("me|mmp|user%1").arg(i)}});
        buddies << b;
    }
    ProfilesManager::shared()->compositeList()->addBuddies(buddies);
    platform::ui::Window window;
    auto* screen = new ContactListViewController;
    window.setRootScreen(screen);
    window.resize(360, 640);
    window.show();
    // On screen: the first rows of the list are in the table and drawn.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &window, [&] {
        if (screen->tableView() && screen->tableView()->numberOfSections() > 0 &&
            !screen->tableView()->visibleCells().isEmpty()) {
            poll.stop();
            window.repaint();
            report();
        }
    });
    poll.start(1);
    const int rc = QApplication::exec();
    ProfilesManager::release();
    return rc;
}

} // namespace startupbench
