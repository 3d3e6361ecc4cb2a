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

} // namespace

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
