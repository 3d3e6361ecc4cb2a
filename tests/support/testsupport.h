// Helpers shared by the tests: waiting for a condition while the main thread's event loop runs,
// and a private temporary folder. Main thread only.
#pragma once

#include <QString>
#include <QTemporaryDir>
#include <functional>

namespace tivra::test {

// Runs the main thread's events until `condition` holds or `timeoutMs` passes; returns the condition.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 5000);

// The source tree, for fixtures: TIVRA_TEST_SOURCE_DIR, set by CTest.
QString sourceDir();

} // namespace tivra::test
