#include "platform/services/appmodules.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QPluginLoader>
#include <QStringList>

namespace platform::services {

namespace {

QHash<QString, QObject*>& loaded() {
    static QHash<QString, QObject*> modules;
    return modules;
}

QStringList moduleDirs() {
    QStringList dirs;
    const QString env = qEnvironmentVariable("TIVRA_PLUGIN_DIR");
    if (!env.isEmpty()) {
        dirs.append(env);
    }
    const QString appDir = QCoreApplication::applicationDirPath();
    dirs.append(appDir + QStringLiteral("/plugins"));
    dirs.append(appDir + QStringLiteral("/../lib/tivra"));
    return dirs;
}

// The modules' folders are also library paths, so that Qt finds the app's own image format readers in
// their imageformats/ folder (HEIF photos) and loads them only when such a picture is read.
void addModuleDirsToLibraryPaths() {
    for (const QString& dir : moduleDirs()) {
        if (QDir(dir).exists(QStringLiteral("imageformats"))) {
            QCoreApplication::addLibraryPath(QDir(dir).absolutePath());
        }
    }
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(addModuleDirsToLibraryPaths)

QObject* loadAppModule(const QString& fileName, QString* error) {
    if (QObject* root = loaded().value(fileName)) {
        return root;
    }
    QString lastError;
    for (const QString& dir : moduleDirs()) {
        const QString file = QDir(dir).filePath(fileName);
        if (!QFile::exists(file)) {
            continue;
        }
        // Never unloaded: its objects must not outlive its code. Parented to the application so that
        // it is not reported as a leak.
        auto* loader = new QPluginLoader(file, QCoreApplication::instance());
        if (QObject* root = loader->instance()) {
            loaded().insert(fileName, root);
            return root;
        }
        lastError = loader->errorString();
        delete loader;
    }
    if (error) {
        *error = lastError.isEmpty() ? fileName + QStringLiteral(": module not found") : lastError;
    }
    return nullptr;
}

bool isAppModuleLoaded(const QString& fileName) {
    return loaded().contains(fileName);
}

} // namespace platform::services
