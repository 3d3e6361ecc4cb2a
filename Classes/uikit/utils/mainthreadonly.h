// A guard for objects that only the main thread may touch: every use through the guard checks the
// thread first and throws MainThreadViolation ("NMT") elsewhere, so a stray call from a worker fails
// loudly instead of racing. The guarded object is made on first use. Any thread may hold the guard.
#pragma once

#include <QCoreApplication>
#include <QThread>
#include <functional>
#include <memory>
#include <stdexcept>

namespace uikit {

class MainThreadViolation : public std::logic_error {
public:
    MainThreadViolation() : std::logic_error("NMT: Not a main thread") {}
};

template <typename T>
class MainThreadOnly {
public:
    explicit MainThreadOnly(std::function<std::unique_ptr<T>()> make = [] { return std::make_unique<T>(); })
        : make_(std::move(make)) {}

    // The object, after the thread check.
    T* operator->() { return &get(); }
    T& get() {
        testThread();
        return implementation();
    }
    // The object without the check (its own memory management is not checked either).
    T& implementation() {
        if (!impl_) {
            impl_ = make_();
        }
        return *impl_;
    }
    static void testThread() {
        const QCoreApplication* app = QCoreApplication::instance();
        if (app && QThread::currentThread() != app->thread()) {
            qWarning("You are trying to touch me from non-main thread");
            throw MainThreadViolation();
        }
    }

private:
    std::function<std::unique_ptr<T>()> make_;
    std::unique_ptr<T> impl_;
};

} // namespace uikit
