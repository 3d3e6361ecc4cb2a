/*
 * Keeps a process-wide list of file incidents behind one mutex. report() logs an incident, appends
 * it and then calls the listener, which can fetch the news with takeNew(); all() returns the full
 * list without marking anything as taken.
 */
#include "platform/foundation/fileincidents.h"

#include <QLoggingCategory>
#include <mutex>

namespace platform {

namespace {

Q_LOGGING_CATEGORY(lcFiles, "tivra.files")

struct Registry {
    std::mutex mutex;
    QList<FileIncident> all;
    // Index in `all` of the first incident not yet handed out: with 5 reported and taken at 3,
    // takeNew() returns the last 2 and sets it to 5.
    qsizetype taken = 0;
    std::function<void()> listener;
};

Registry& registry() {
    static Registry r;
    return r;
}

} // namespace

void FileIncidents::report(const FileIncident& incident) {
    switch (incident.kind) {
    case FileIncident::Kind::SetAside:
        qCWarning(lcFiles).noquote() << incident.path << "was damaged and is kept as" << incident.setAsidePath
                                     << (incident.restoredPrevious ? "(its previous version is in use)" : "");
        break;
    case FileIncident::Kind::Unavailable:
        qCWarning(lcFiles).noquote() << incident.path << "cannot be used now:" << incident.reason;
        break;
    case FileIncident::Kind::Available:
        qCInfo(lcFiles).noquote() << incident.path << "works again";
        break;
    }
    // Copied under the lock but called after its release: a listener that calls takeNew() would
    // otherwise deadlock.
    std::function<void()> listener;
    {
        Registry& r = registry();
        std::lock_guard lock(r.mutex);
        r.all.append(incident);
        listener = r.listener;
    }
    if (listener)
        listener();
}

QList<FileIncident> FileIncidents::all() {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    return r.all;
}

QList<FileIncident> FileIncidents::takeNew() {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    QList<FileIncident> fresh = r.all.mid(r.taken);
    r.taken = r.all.size();
    return fresh;
}

void FileIncidents::setListener(std::function<void()> listener) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.listener = std::move(listener);
}

void FileIncidents::clearForTesting() {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.all.clear();
    // Must go back with the list, or new reports below the old index would be skipped. The
    // listener stays installed.
    r.taken = 0;
}

} // namespace platform
