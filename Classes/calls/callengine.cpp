/*
 * Loads the call engine's module once, on the main thread, and gives later callers on any thread
 * the stored pointer.
 */
#include "Classes/calls/callengine.h"

#include "platform/foundation/queues.h"
#include "platform/services/appmodules.h"

#include <atomic>

namespace calls {

CallEngineModule* callEngineModule() {
    static std::atomic<CallEngineModule*> module{nullptr};
    static bool tried = false; // main thread only
    if (!platform::isMainThread() || tried)
        return module.load();
    // Set before the load, so a failure is final for this run: later calls return null without
    // another attempt or warning.
    tried = true;
    QString error;
    auto* loaded = qobject_cast<CallEngineModule*>(
        platform::services::loadAppModule(QStringLiteral("tivra_calls.so"), &error));
    if (!loaded)
        qWarning("tivra: calls cannot be made: %s", qPrintable(error));
    module.store(loaded);
    return loaded;
}

} // namespace calls
