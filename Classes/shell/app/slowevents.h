// Naming what holds the main thread: with TIVRA_SLOW_EVENTS_MS=N set, every event whose delivery on the
// main thread takes N ms or longer is written to standard error as
//   tivra-slow-event: MS ms cpu=C runq=Q faults=F waits=W RECEIVER_CLASS "OBJECT_NAME" parent=PARENT_CLASS
//                     type=EVENT_TYPE depth=D at=T
// where C is the main thread's own processor time in it (near MS: it worked), Q how long it was ready
// but waited for a processor (the machine was busy; -1 for a nested delivery, or where the kernel does
// not tell), and the rest of MS it waited on something: F page faults that read from the disk (code or
// data not in memory) and W times it went to sleep (a lock, a disk, another thread); D counts the
// deliveries it ran inside (0: straight from the event loop; an event delivered in a nested loop or sent from
// another's handler is deeper, and its time is part of the outer one's too) and T is when the delivery began,
// in ms of the monotonic clock (CLOCK_MONOTONIC), so the lines can be put beside a meter's own. Without the
// variable, Application::notify passes every event straight on: one test of a flag read once.
#pragma once

#include <QApplication>
#include <cstdio>
#include <functional>

class QEvent;
class QObject;

namespace shell {

class SlowEvents {
public:
    // The threshold in ms from TIVRA_SLOW_EVENTS_MS, read once; -1 when unset or not a number.
    static int thresholdFromEnvironment();
    // Delivers `event` by `deliver`, timing it, and writes the line above to `out` when it took
    // `thresholdMs` or longer.
    static bool deliver(QObject* receiver, QEvent* event, int thresholdMs, std::FILE* out,
                        const std::function<bool()>& deliver);
};

// The app's application object: a QApplication whose event dispatch can be timed (see above).
class Application : public QApplication {
public:
    Application(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;

private:
    const int slowEventMs_;
};

} // namespace shell
