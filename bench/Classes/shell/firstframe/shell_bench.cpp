// The first picture of the app's window with its four tabs against that of an empty Qt Widgets window
// of the same size, in one process.
#include "Classes/shell/app/tabbar.h"
#include "Classes/uikit/appearance/jeansstyle.h"
#include "Classes/uikit/artwork/artwork.h"
#include "platform/foundation/appfolders.h"
#include "platform/ui/tabcontainer.h"
#include "platform/ui/window.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <benchmark/benchmark.h>

namespace {

// The window is made inside the loop, so an iteration covers its construction, the showing, the
// wait for exposure, the render by grab and the destruction. The tabs benchmark goes through the
// same stages; keep the two in step or their figures stop being comparable.
void BM_BlankWindowFirstFrame(benchmark::State& state) {
    for (auto _ : state) {
        QWidget window;
        window.resize(360, 640);
        window.show();
        benchmark::DoNotOptimize(QTest::qWaitForWindowExposed(&window));
        window.grab();
    }
}
BENCHMARK(BM_BlankWindowFirstFrame)->Unit(benchmark::kMillisecond);

void BM_TabsWindowFirstFrame(benchmark::State& state) {
    for (auto _ : state) {
        platform::ui::Window window;
        window.setRootScreen(shell::setupTabBar(&window, {}));
        window.show();
        benchmark::DoNotOptimize(QTest::qWaitForWindowExposed(&window));
        window.grab();
    }
}
BENCHMARK(BM_TabsWindowFirstFrame)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // Qt picks its platform plugin when QApplication is constructed, so this has to come first; a
    // value already set in the environment wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    QTemporaryDir data;
    // The data directory is pointed at a temporary one before the folders are made in it.
    platform::AppFolders::setDataDir(data.path());
    platform::AppFolders::ensureFolders();
    uikit::JeansStyle::install();
    uikit::Artwork::install();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
