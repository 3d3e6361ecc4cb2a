// What went wrong with the app's own files, for the window to tell: a damaged file set aside (and
// whether its previous generation took its place), or a file the app cannot use for now (a full disk, a
// read-only folder, a lock). Reported from any thread; the listener runs on the reporting thread and
// is expected to post to its own. Thread-safe.
#pragma once

#include <QList>
#include <QString>
#include <functional>

namespace platform {

struct FileIncident {
    enum class Kind {
        SetAside,    // damaged: moved to `setAsidePath`, never overwritten
        Unavailable, // left in place, but the app cannot use it now (`reason` says why)
        Available,   // an Unavailable file works again
    };
    Kind kind = Kind::SetAside;
    QString path;
    QString setAsidePath;
    bool restoredPrevious = false; // the previous generation is in use instead
    int kept = -1;                 // items saved from a damaged file into its replacement (-1: none tried)
    QString reason;                // for Unavailable: a short English cause, never a secret
    bool quiet = false;            // a cache the app fetches again: logged, never told to the user
};

class FileIncidents {
public:
    static void report(const FileIncident& incident);
    // Everything reported since the start (or the last clear), oldest first.
    static QList<FileIncident> all();
    // What was reported since the last call.
    static QList<FileIncident> takeNew();
    // Called after each report, on the reporting thread; null removes it.
    static void setListener(std::function<void()> listener);
    static void clearForTesting();
};

} // namespace platform
