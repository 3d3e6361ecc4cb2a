// The main() of a benchmark binary: the registered benchmarks run inside one application object of type
// App (QCoreApplication, or QApplication for screens, which then draw off screen unless QT_QPA_PLATFORM
// names another platform).
#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <benchmark/benchmark.h>

namespace tivra::bench {

template <typename App>
int runBenchmarks(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    App app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace tivra::bench
