#include "Classes/shell/app/slowevents.h"

#include <QEvent>
#include <QMetaEnum>
#include <QObject>
#include <QThread>
#include <chrono>
#include <ctime>
#include <sys/resource.h>
#include <utility>

namespace shell {

namespace {

double monotonicMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// This thread's processor time.
double threadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// How long this thread has waited, runnable, for a processor (the kernel's scheduler statistics, in
// ms); -1 where the kernel does not keep them.
double threadRunQueueMs() {
    std::FILE* file = std::fopen("/proc/thread-self/schedstat", "r");
    if (!file) {
        return -1;
    }
    unsigned long long running = 0;
    unsigned long long waiting = 0;
    const int read = std::fscanf(file, "%llu %llu", &running, &waiting);
    std::fclose(file);
    return read == 2 ? double(waiting) / 1e6 : -1;
}

// This thread's page faults that had to read from the disk, and its waits (voluntary switches).
std::pair<long, long> threadFaultsAndWaits() {
    rusage usage{};
    if (getrusage(RUSAGE_THREAD, &usage) != 0) {
        return {-1, -1};
    }
    return {usage.ru_majflt, usage.ru_nvcsw};
}

// Deliveries running on this thread now (nested event loops, events sent from a handler).
thread_local int depth = 0;

} // namespace

int SlowEvents::thresholdFromEnvironment() {
    static const int ms = [] {
        bool ok = false;
        const int value = qEnvironmentVariableIntValue("TIVRA_SLOW_EVENTS_MS", &ok);
        return ok && value >= 0 ? value : -1;
    }();
    return ms;
}

bool SlowEvents::deliver(QObject* receiver, QEvent* event, int thresholdMs, std::FILE* out,
                         const std::function<bool()>& deliver) {
    // What names the event is read before it is delivered: a handler may delete the receiver, and
    // the event is the caller's to delete once delivered.
    const QByteArray receiverClass = receiver->metaObject()->className();
    const QByteArray name = receiver->objectName().toUtf8();
    const QByteArray parentClass = receiver->parent() ? receiver->parent()->metaObject()->className() : "-";
    const int type = int(event->type());
    const int at = depth++;
    const double start = monotonicMs();
    const double startCpu = threadCpuMs();
    // Read for the outermost deliveries only: a file read each is more than the inner ones take.
    const double startQueue = at == 0 ? threadRunQueueMs() : -1;
    const std::pair<long, long> startCounts = threadFaultsAndWaits();
    const bool result = deliver();
    const double took = monotonicMs() - start;
    const double cpu = threadCpuMs() - startCpu;
    const double queued = startQueue >= 0 ? threadRunQueueMs() - startQueue : -1;
    const std::pair<long, long> counts = threadFaultsAndWaits();
    --depth;
    if (took >= thresholdMs) {
        const char* typeName = QMetaEnum::fromType<QEvent::Type>().valueToKey(type);
        const QByteArray typeText = typeName ? QByteArray(typeName) : QByteArray::number(type);
        std::fprintf(out,
                     "tivra-slow-event: %.1f ms cpu=%.1f runq=%.1f faults=%ld waits=%ld %s \"%s\" parent=%s "
                     "type=%s depth=%d at=%.1f\n",
                     took, cpu, queued, counts.first - startCounts.first, counts.second - startCounts.second,
                     receiverClass.constData(), name.constData(), parentClass.constData(),
                     typeText.constData(), at, start);
        std::fflush(out);
    }
    return result;
}

Application::Application(int& argc, char** argv)
    : QApplication(argc, argv), slowEventMs_(SlowEvents::thresholdFromEnvironment()) {}

bool Application::notify(QObject* receiver, QEvent* event) {
    // Only the main thread's: a worker's queue may wait on a disk or a socket as long as it takes.
    if (slowEventMs_ < 0 || !receiver || !event || QThread::currentThread() != thread()) {
        return QApplication::notify(receiver, event);
    }
    return SlowEvents::deliver(receiver, event, slowEventMs_, stderr,
                               [&] { return QApplication::notify(receiver, event); });
}

} // namespace shell
