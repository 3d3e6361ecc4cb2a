#include "tests/support/testsupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

namespace tivra::test {

bool waitUntil(const std::function<bool()>& condition, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired()) {
            return condition();
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents();
        if (!condition()) {
            QThread::yieldCurrentThread();
        }
    }
    return true;
}

QString sourceDir() {
    return qEnvironmentVariable("TIVRA_TEST_SOURCE_DIR", QStringLiteral(TIVRA_SOURCE_DIR_FALLBACK));
}

} // namespace tivra::test
