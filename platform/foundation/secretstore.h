// Passwords and tokens, kept by (service, account). They go to the desktop keyring through QtKeychain
// when one answers; otherwise to an owner-only (0600) file of their own in the data folder, apart from
// the settings. The back end is chosen by setBackend() or by the environment variable
// TIVRA_SECRET_BACKEND ("file" or "keyring"); automatic tries the keyring first. Secrets are never
// logged. Thread-safe: the asynchronous calls answer on the thread of their context object.
// Finding the keyring and reading from it can take a while (a bus to find, a round trip per entry), so
// start-up asks for what it will need ahead with prefetch(): that runs on a worker thread of the store's
// own while the main thread goes on, and readBlocking() then takes the answer already read.
#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

namespace platform {

enum class SecretBackend { Automatic, Keyring, File };

struct SecretResult {
    bool ok = false;
    bool notFound = false; // a read of an entry that does not exist (ok is false)
    bool damaged = false;  // not found because the store's file was damaged (and set aside)
    QString secret;        // the value read
    QString error;         // never contains the secret
};

class SecretStore {
public:
    using Callback = std::function<void(const SecretResult&)>;
    // One stored secret, as the calls below name it.
    struct Entry {
        QString service;
        QString account;
    };

    static SecretStore& instance();
    ~SecretStore();

    // Automatic also consults TIVRA_SECRET_BACKEND.
    void setBackend(SecretBackend backend);
    // The back end in use: Keyring or File (Automatic resolves on first use).
    SecretBackend activeBackend();
    // Path of the file back end's store (default: Documents/secrets.dat).
    void setFilePath(const QString& path);
    QString filePath() const;

    // Asynchronous: `callback` runs on `context`'s thread (dropped if the context is gone first).
    void read(const QString& service, const QString& account, QObject* context, Callback callback);
    void write(const QString& service, const QString& account, const QString& secret, QObject* context,
               Callback callback);
    void remove(const QString& service, const QString& account, QObject* context, Callback callback);

    // Blocking variants, for start-up.
    SecretResult readBlocking(const QString& service, const QString& account);
    SecretResult writeBlocking(const QString& service, const QString& account, const QString& secret);
    SecretResult removeBlocking(const QString& service, const QString& account);

    // Chooses the back end and reads `entries` on the store's worker thread, without waiting. A later
    // readBlocking() of one of them takes that answer once (waiting only while it is still on its way);
    // a write or removal of an entry drops what was read of it ahead. May be called again to add
    // entries; an empty list only chooses the back end.
    void prefetch(const QList<Entry>& entries = {});
    // Forgets what was read ahead and not taken, and ends the worker thread once it has finished: a
    // secret is not kept in memory for longer than start-up needs it.
    void endPrefetch();

private:
    SecretStore();
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace platform
