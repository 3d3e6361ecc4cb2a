// The one-time import of the previous version: its stored KVIM accounts become accounts of this app,
// each contact's chat history becomes stored messages and its unread counter is handed over, and then
// the old folders go. Each contact's history is committed in one transaction, and the folders are
// removed only after every contact has been committed, so a run cut short at any moment loses nothing:
// the next start finds the folders again, skips what is stored and finishes. Accounts are made on the
// main thread; the history runs on a queue of its own and hands its results to the main thread.
// Folder and file names from the old files are checked before use, and links are not followed.
#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <optional>

namespace accounts {

class KVTivraProfileSnatcher {
public:
    // An account of the previous version, from one connection's "user.plist".
    struct AccountInfo {
        QString login;
        QString domain;
        QString password;
        QString accountId;
        QString connectionId;
        QString address() const { return login + QLatin1Char('@') + domain; }
    };

    // Runs once a process; returns at once (the history follows on the import's queue).
    static void startImport();
    // The app ends (called when it is about to quit): the history pass stops before its next contact,
    // leaving the old folders for the next start, so that the end does not wait for the whole import.
    static void stopImport();
    // 0 before the start, 0.01 once started, then each account's share of its contacts imported (from
    // 0 again at the next account), and 1.0 at the end. The sounds are off from the start of the history
    // until its end, and then as they were.
    static double currentProgress();
    // True once the import has ended (also when it found nothing to import).
    static bool hasImportEnded();
    // True when no folder of the previous version's accounts is left.
    static bool hadFinishImport();
    // True once this run's import found accounts to bring over (and so made them).
    static bool foundAccountsThisRun();

    // The previous version's folders: its application support folder (holding "Accounts") and its
    // documents (one folder per account's address); `[import] folder` of the configuration, else
    // "previous" in the data folder.
    static QString rootRezPath();
    static QString accountsDataStorageRootPath();
    static QString documentsPath();
    // Where the old folders are moved before they are removed (".imported" beside the documents).
    static QString removedFoldersPath();

    static QList<AccountInfo> snatchProfiles();
    // A login, domain or a contact's name part of the old files, which names a folder and goes into an
    // address and a chat id: not empty, at most 255 characters, not "." or "..", and no separator of paths,
    // addresses or chat ids ("/", "\\", "@", "|"), no blank and no control character.
    static bool isSafeName(const QString& part);
    // A contact's address: name "@" domain, both safe names.
    static bool isContactId(const QString& uid);
    // The time of a history entry, when it is a date a message can have been sent at (1970 to tomorrow).
    static std::optional<QDateTime> historyTime(const QVariant& value);
    // The contacts (uids) with a history file of an account.
    static QStringList contactsWithHistoryForAccount(const QString& address);
    static QVariantList historyForContact(const QString& uid, const QString& address);
    static QHash<QString, int> getUnreadCounters(const QString& address);

    // Writes sample data of the previous version into its folders (a hidden action of the settings): one
    // account with 25 contacts on the mail domains, 55 messages each, every fifth received. False when a
    // folder or file could not be written.
    static bool _testGen();

    // Tests: forget that the import ran, and stop the history pass (as a kill would) after `contacts`
    // contacts; -1 runs to the end.
    static void resetForTesting();
    static void stopAfterContactsForTesting(int contacts);
    // Tests: the removal of the old folders stops (as a kill would) after moving `moves` folders aside,
    // and leaves what it moved; -1 removes them all.
    static void cutRemovalAfterMovesForTesting(int moves);
    // Tests: waits until the history pass has ended or stopped.
    static void waitForTesting();
};

} // namespace accounts
