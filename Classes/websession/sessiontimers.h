// The delayed calls of one web IM session (watchdog, connection check, spaced starts, fetches, login
// retries, deferred state changes). Main thread.
#pragma once

#include "Classes/websession/vavsession.h"
#include "platform/foundation/clock.h"

struct VavSession::Timers {
    platform::ScopedDelayedCall watchDog;
    platform::ScopedDelayedCall checkConnection;
    platform::ScopedDelayedCall startSession;
    platform::ScopedDelayedCall fetch;
    platform::ScopedDelayedCall clientLogin;
    platform::ScopedDelayedCall asyncState;
    platform::ScopedDelayedCall followTimeout;
};
