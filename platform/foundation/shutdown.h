// The orderly end of the process. Components register steps in phases: first every "will terminate"
// step (the app says goodbye), then every "flush pending saves" step, then every "stop threads" step;
// within a phase, steps run in the order they were added. shutdown() runs them once, whatever asked for
// it first: the window closing, SIGTERM or SIGINT. Thread-safe; shutdown() is meant for the main thread.
#pragma once

#include <QString>
#include <functional>
#include <memory>

namespace platform {

enum class ShutdownPhase { WillTerminate = 0, FlushSaves = 1, StopThreads = 2 };

class Shutdown {
public:
    using StepId = int;

    static Shutdown& instance();
    Shutdown();
    ~Shutdown();

    // Adds a step; returns an id for removeStep(). A step added during shutdown() to a phase that has
    // not run yet still runs.
    StepId addStep(ShutdownPhase phase, const QString& name, std::function<void()> step);
    void removeStep(StepId id);

    // Runs every step once, phase by phase. Later calls return at once.
    void shutdown();
    bool isShuttingDown() const;
    bool hasShutDown() const;

    // Routes SIGTERM and SIGINT to shutdown() on the main thread, followed by QCoreApplication::quit().
    // When the main thread has not begun it within kSignalTakenUpMs of the signal, or it has not ended
    // within kSignalEndMs, the signal ends the process as it would without a handler. Needs a
    // QCoreApplication.
    static constexpr int kSignalTakenUpMs = 3000;
    static constexpr int kSignalEndMs = 20000;
    void installSignalHandlers();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace platform
