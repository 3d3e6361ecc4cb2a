// The contact benchmarks run with one application object, drawing off screen. Every event the main
// thread handles is timed, so a benchmark can report the longest one.
#include "bench/Classes/contacts/mainthreadtimer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <benchmark/benchmark.h>

namespace {
qint64 longestEventNs = 0;

class TimedApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        QElapsedTimer t;
        t.start();
        const bool handled = QApplication::notify(receiver, event);
        longestEventNs = std::max(longestEventNs, t.nsecsElapsed());
        return handled;
    }
};
} // namespace

namespace mainthreadtimer {
void reset() {
    longestEventNs = 0;
}
qint64 longestNs() {
    return longestEventNs;
}
} // namespace mainthreadtimer

namespace startupbench {
int runChild(const QString& mode, QElapsedTimer& sinceStart);
}

int main(int argc, char** argv) {
    QElapsedTimer sinceStart;
    sinceStart.start();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TimedApplication app(argc, argv);
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg.startsWith(QLatin1String("--startup-child=")))
            return startupbench::runChild(arg.mid(16), sinceStart);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
