// The contact benchmarks run with one application object, drawing off screen. Every event the main
// thread handles is timed, so a benchmark can report the longest one.
#include "bench/Classes/contacts/mainthreadtimer.h"
#include "bench/support/timedapplication.h"

#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <benchmark/benchmark.h>

namespace mainthreadtimer {
void reset() {
    tivra::bench::TimedApplication::resetLongestEvent();
}
qint64 longestNs() {
    return tivra::bench::TimedApplication::longestEventNs();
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
    tivra::bench::TimedApplication app(argc, argv);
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
