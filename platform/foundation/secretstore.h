// Passwords and tokens, kept by (service, account). They go to the desktop keyring through QtKeychain
// when one answers; otherwise to an owner-only (0600) file of their own in the data folder, apart from
// the settings. The back end is chosen by setBackend() or by the environment variable
// TIVRA_SECRET_BACKEND ("file" or "keyring"); automatic tries the keyring first. Secrets are never
// logged. Thread-safe: the asynchronous calls answer on the thread of their context object.
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

namespace platform {

enum class SecretBackend { Automatic, Keyring, File };

struct SecretResult {
    bool ok = false;
    bool notFound = false; // a read of an entry that does not exist (ok is false)
    QString secret;        // the value read
    QString error;         // never contains the secret
};

class SecretStore {
public:
    using Callback = std::function<void(const SecretResult&)>;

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

private:
    SecretStore();
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace platform
