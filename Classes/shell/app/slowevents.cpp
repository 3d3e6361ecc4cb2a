#include "Classes/shell/app/slowevents.h"

#include <QEvent>
#include <QMetaEnum>
#include <QObject>
#include <chrono>
#include <ctime>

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
    const bool result = deliver();
    const double took = monotonicMs() - start;
    const double cpu = threadCpuMs() - startCpu;
    --depth;
    if (took >= thresholdMs) {
        const char* typeName = QMetaEnum::fromType<QEvent::Type>().valueToKey(type);
        const QByteArray typeText = typeName ? QByteArray(typeName) : QByteArray::number(type);
        std::fprintf(out, "tivra-slow-event: %.1f ms cpu=%.1f %s \"%s\" parent=%s type=%s depth=%d at=%.1f\n",
                     took, cpu, receiverClass.constData(), name.constData(), parentClass.constData(), typeText.constData(),
                     at, start);
        std::fflush(out);
    }
    return result;
}

Application::Application(int& argc, char** argv)
    : QApplication(argc, argv), slowEventMs_(SlowEvents::thresholdFromEnvironment()) {}

bool Application::notify(QObject* receiver, QEvent* event) {
    if (slowEventMs_ < 0 || !receiver || !event) {
        return QApplication::notify(receiver, event);
    }
    return SlowEvents::deliver(receiver, event, slowEventMs_, stderr,
                               [&] { return QApplication::notify(receiver, event); });
}

} // namespace shell
