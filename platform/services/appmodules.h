// Finds and loads the app's own modules: parts that pull in large libraries (the web engine, sound
// playback) and are built as plugins, so that a start that never needs them does not load them. Main
// thread only. The same folders are made library paths at the application's start, so that image format
// readers of the app's own (in their imageformats/ folder) serve every QImageReader.
#pragma once

#include <QObject>
#include <QString>

namespace platform::services {

// The module `fileName` (e.g. "tivra_webview.so") from the first of these folders that holds it:
// $TIVRA_PLUGIN_DIR, plugins/ beside the program (the build folder), ../lib/tivra beside it (an
// installed program). Returns its root object, or null with `error` set. A loaded module stays loaded
// for the life of the process, since objects it made may live that long; asking again returns the same
// object without a second search.
QObject* loadAppModule(const QString& fileName, QString* error = nullptr);

// Whether `fileName` has been loaded by loadAppModule().
bool isAppModuleLoaded(const QString& fileName);

} // namespace platform::services
