// The application object of a benchmark that times every event the main thread handles, so that the
// benchmark can report the longest one. Main thread.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>

namespace tivra::bench {

class TimedApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        QElapsedTimer t;
        t.start();
        const bool handled = QApplication::notify(receiver, event);
        longest() = std::max(longest(), t.nsecsElapsed());
        return handled;
    }
    // The longest event since the last reset, in nanoseconds.
    static qint64 longestEventNs() { return longest(); }
    static void resetLongestEvent() { longest() = 0; }

private:
    static qint64& longest() {
        static qint64 ns = 0;
        return ns;
    }
};

} // namespace tivra::bench
