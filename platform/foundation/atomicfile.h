// Whole-file writes that replace a file atomically: the data goes to a temporary file in the same
// folder, is synced to disk, and only then renamed over the target, so a full disk, a failed write or a
// kill at any moment leaves either the old file or the new one, never a mix. The file it replaces is kept
// as the previous generation ("<name>.previous"), which load() falls back to when the current one is
// damaged. Files are created 0600 and folders 0700. Stateless and thread-safe (two writers of the same
// path: the last rename wins).
#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

namespace platform {

class AtomicFile {
public:
    // Replaces `path` with `data`. False (with `error`) when any step failed; the old file is then
    // untouched and no temporary file is left behind. Creates missing folders (0700). The replaced file
    // becomes the previous generation.
    static bool write(const QString& path, const QByteArray& data, QString* error = nullptr);
    // Where the previous generation of `path` is kept.
    static QString previousGeneration(const QString& path);
    // Removes `path` and its previous generation (a missing file is no failure).
    static bool remove(const QString& path);
    // Removes only the previous generation: after a save that took a secret out of the file.
    static bool dropPreviousGeneration(const QString& path);

    enum class ReadStatus { Ok, Missing, Unreadable };
    struct ReadResult {
        ReadStatus status = ReadStatus::Missing;
        QByteArray data;
        QString error;
        bool ok() const { return status == ReadStatus::Ok; }
    };
    static ReadResult read(const QString& path);

    enum class LoadStatus { Ok, Missing, Unreadable, Damaged };
    // Reads `path` and hands its bytes to `parse`. When `parse` returns false, or `path` is no regular
    // file, it is damaged: it is set aside (its new name in `setAsidePath`), never to be overwritten,
    // and the previous generation is tried. When that parses it becomes the current file again and Ok
    // is returned (with `setAsidePath` filled); otherwise Damaged, and the caller starts afresh. Every
    // file set aside is reported to FileIncidents; for a cache that the app fetches again
    // (Report::Quiet) the report is only logged.
    enum class Report { Shown, Quiet };
    static LoadStatus load(const QString& path, const std::function<bool(const QByteArray&)>& parse,
                           QString* setAsidePath = nullptr, Report report = Report::Shown);

    // Moves a damaged file to "<name>.damaged-<yyyyMMdd-HHmmss>" (a "-N" suffix is added when that
    // exists; an existing file is never overwritten). Returns the new path, or empty on failure.
    static QString setAside(const QString& path, QString* error = nullptr);

    // Removes the temporary files that writes into `folder` left when the process died in them (a kill
    // or a power cut between a write's start and its rename). Only for a folder no one else writes to
    // now, as the data folder once it is locked. How many were removed.
    static int removeLeftovers(const QString& folder);

    // Creates `folder` and its missing parents with mode 0700; true when it exists afterwards.
    static bool ensureFolder(const QString& folder, QString* error = nullptr);

    // Steps of write(), for the fault seam below.
    enum class Stage { Open, Write, HalfWritten, Sync, Rename };
    // Tests only: called at each stage of every write; returning true makes that stage fail as a full
    // disk would (ENOSPC). A hook may also block, so a test can kill the writer mid-save. Null removes it.
    using FaultHook = std::function<bool(const QString& path, Stage stage)>;
    static void setFaultHookForTesting(FaultHook hook);
};

} // namespace platform
