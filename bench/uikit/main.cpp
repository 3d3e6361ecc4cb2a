// The benchmarks of the kit run with one application object, drawing off screen.
#include "bench/support/benchmain.h"

#include <QApplication>

int main(int argc, char** argv) {
    return tivra::bench::runBenchmarks<QApplication>(argc, argv);
}
