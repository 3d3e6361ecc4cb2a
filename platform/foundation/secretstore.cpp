#include "platform/foundation/secretstore.h"

#include "platform/foundation/appfolders.h"
#include "platform/foundation/atomicfile.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QEventLoop>
#include <QIODevice>
#include <QMap>
#include <QMetaObject>
#include <QPointer>
#include <QThread>
#include <mutex>
#include <qt6keychain/keychain.h>

namespace platform {

namespace {

// The file back end: magic, the map "service\naccount" -> secret, then a SHA-256 of what precedes it.
constexpr quint32 kSecretsMagic = 0x54565345; // "TVSE"

QByteArray encodeSecrets(const QMap<QString, QString>& secrets) {
    QByteArray data;
    {
        QDataStream out(&data, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_6_4);
        out << kSecretsMagic << secrets;
    }
    return data + QCryptographicHash::hash(data, QCryptographicHash::Sha256);
}

bool decodeSecrets(const QByteArray& data, QMap<QString, QString>* secrets) {
    if (data.size() < 4 + 32)
        return false;
    const QByteArray body = data.left(data.size() - 32);
    if (QCryptographicHash::hash(body, QCryptographicHash::Sha256) != data.right(32))
        return false;
    QDataStream in(body);
    in.setVersion(QDataStream::Qt_6_4);
    quint32 magic = 0;
    QMap<QString, QString> read;
    in >> magic >> read;
    if (magic != kSecretsMagic || in.status() != QDataStream::Ok || !in.atEnd())
        return false;
    *secrets = std::move(read);
    return true;
}

QString entryKey(const QString& service, const QString& account) {
    return service + QLatin1Char('\n') + account;
}

enum class Op { Read, Write, Remove };

bool keyringMissing(QKeychain::Error error) {
    return error == QKeychain::NoBackendAvailable || error == QKeychain::NotImplemented ||
           error == QKeychain::OtherError || error == QKeychain::AccessDeniedByUser;
}

} // namespace

namespace {

void answer(QObject* context, SecretStore::Callback callback, const SecretResult& result) {
    if (!context || !callback)
        return;
    QMetaObject::invokeMethod(
        context, [callback = std::move(callback), result] { callback(result); }, Qt::QueuedConnection);
}

} // namespace

struct SecretStore::Impl {
    std::mutex mutex;
    SecretBackend requested = SecretBackend::Automatic;
    SecretBackend active = SecretBackend::Automatic; // resolved lazily
    QString filePath;
    bool fileLoaded = false;
    QMap<QString, QString> fileSecrets;

    QString path() {
        return filePath.isEmpty() ? AppFolders::documentsPath(QStringLiteral("secrets.dat")) : filePath;
    }

    // Caller holds the mutex.
    void loadFile() {
        if (fileLoaded)
            return;
        fileSecrets.clear();
        QString movedTo;
        const auto status = AtomicFile::load(
            path(), [this](const QByteArray& data) { return decodeSecrets(data, &fileSecrets); }, &movedTo);
        if (status == AtomicFile::LoadStatus::Damaged)
            qWarning("secret store: the secrets file was damaged and was set aside as %s",
                     qPrintable(movedTo));
        fileLoaded = true;
    }

    SecretResult fileOp(Op op, const QString& service, const QString& account, const QString& secret) {
        std::lock_guard lock(mutex);
        loadFile();
        SecretResult result;
        const QString key = entryKey(service, account);
        if (op == Op::Read) {
            auto it = fileSecrets.constFind(key);
            result.ok = it != fileSecrets.constEnd();
            result.notFound = !result.ok;
            if (result.ok)
                result.secret = *it;
            else
                result.error = QStringLiteral("no secret stored for %1").arg(service);
            return result;
        }
        QMap<QString, QString> next = fileSecrets;
        if (op == Op::Write)
            next.insert(key, secret);
        else if (next.remove(key) == 0) {
            result.ok = true; // removing what isn't there succeeds
            return result;
        }
        QString error;
        if (!AtomicFile::write(path(), encodeSecrets(next), &error)) {
            result.error = error;
            return result;
        }
        fileSecrets = std::move(next);
        result.ok = true;
        return result;
    }

    // Runs one keyring job on the calling thread, which must run an event loop while it waits.
    static void keyringJob(Op op, const QString& service, const QString& account, const QString& secret,
                           std::function<void(const SecretResult&, QKeychain::Error)> done) {
        QKeychain::Job* job = nullptr;
        switch (op) {
        case Op::Read:
            job = new QKeychain::ReadPasswordJob(service);
            break;
        case Op::Write: {
            auto* write = new QKeychain::WritePasswordJob(service);
            write->setTextData(secret);
            job = write;
            break;
        }
        case Op::Remove:
            job = new QKeychain::DeletePasswordJob(service);
            break;
        }
        job->setAutoDelete(true);
        job->setInsecureFallback(false);
        job->setKey(account);
        QObject::connect(
            job, &QKeychain::Job::finished, [op, done = std::move(done)](QKeychain::Job* finished) {
                SecretResult result;
                const QKeychain::Error error = finished->error();
                result.ok =
                    error == QKeychain::NoError || (op == Op::Remove && error == QKeychain::EntryNotFound);
                result.notFound = error == QKeychain::EntryNotFound && op == Op::Read;
                if (op == Op::Read && result.ok)
                    result.secret = static_cast<QKeychain::ReadPasswordJob*>(finished)->textData();
                if (!result.ok)
                    result.error = finished->errorString();
                done(result, error);
            });
        job->start();
    }

    static SecretResult keyringBlocking(Op op, const QString& service, const QString& account,
                                        const QString& secret, QKeychain::Error* error) {
        SecretResult result;
        bool finished = false;
        QEventLoop loop;
        keyringJob(op, service, account, secret, [&](const SecretResult& r, QKeychain::Error e) {
            result = r;
            *error = e;
            finished = true;
            loop.quit();
        });
        if (!finished)
            loop.exec();
        return result;
    }

    SecretBackend resolve() {
        std::lock_guard lock(mutex);
        if (active != SecretBackend::Automatic)
            return active;
        SecretBackend wanted = requested;
        if (wanted == SecretBackend::Automatic) {
            const QByteArray env = qgetenv("TIVRA_SECRET_BACKEND").trimmed().toLower();
            if (env == "file")
                wanted = SecretBackend::File;
            else if (env == "keyring")
                wanted = SecretBackend::Keyring;
        }
        if (wanted == SecretBackend::Automatic) {
            // Ask the keyring for an entry that never exists: "not found" means it answers.
            QKeychain::Error error = QKeychain::NoError;
            keyringBlocking(Op::Read, QStringLiteral("tivra"), QStringLiteral("probe"), {}, &error);
            wanted = keyringMissing(error) ? SecretBackend::File : SecretBackend::Keyring;
            if (wanted == SecretBackend::File)
                qInfo("secret store: no keyring answers; using an owner-only file in the data folder");
        }
        active = wanted;
        return active;
    }

    void runAsync(Op op, const QString& service, const QString& account, const QString& secret,
                  QObject* context, Callback callback) {
        if (resolve() == SecretBackend::File) {
            answer(context, std::move(callback), fileOp(op, service, account, secret));
            return;
        }
        if (!context)
            return;
        QPointer<QObject> guard(context);
        // The job runs on the context's thread, which has the event loop that drives it.
        QMetaObject::invokeMethod(
            context,
            [op, service, account, secret, guard, callback = std::move(callback)]() mutable {
                SecretStore::Impl::keyringJob(
                    op, service, account, secret,
                    [guard, callback](const SecretResult& result, QKeychain::Error) {
                        if (guard && callback)
                            callback(result);
                    });
            },
            Qt::QueuedConnection);
    }

    SecretResult runBlocking(Op op, const QString& service, const QString& account, const QString& secret) {
        if (resolve() == SecretBackend::File)
            return fileOp(op, service, account, secret);
        QKeychain::Error error = QKeychain::NoError;
        return SecretStore::Impl::keyringBlocking(op, service, account, secret, &error);
    }
};

SecretStore::SecretStore() : d(std::make_unique<Impl>()) {}
SecretStore::~SecretStore() = default;

SecretStore& SecretStore::instance() {
    static SecretStore* store = new SecretStore;
    return *store;
}

void SecretStore::setBackend(SecretBackend backend) {
    std::lock_guard lock(d->mutex);
    d->requested = backend;
    d->active = backend;
}

SecretBackend SecretStore::activeBackend() {
    return d->resolve();
}

void SecretStore::setFilePath(const QString& path) {
    std::lock_guard lock(d->mutex);
    d->filePath = path;
    d->fileLoaded = false;
}

QString SecretStore::filePath() const {
    std::lock_guard lock(d->mutex);
    return d->path();
}

void SecretStore::read(const QString& service, const QString& account, QObject* context, Callback callback) {
    d->runAsync(Op::Read, service, account, {}, context, std::move(callback));
}

void SecretStore::write(const QString& service, const QString& account, const QString& secret,
                        QObject* context, Callback callback) {
    d->runAsync(Op::Write, service, account, secret, context, std::move(callback));
}

void SecretStore::remove(const QString& service, const QString& account, QObject* context,
                         Callback callback) {
    d->runAsync(Op::Remove, service, account, {}, context, std::move(callback));
}

SecretResult SecretStore::readBlocking(const QString& service, const QString& account) {
    return d->runBlocking(Op::Read, service, account, {});
}

SecretResult SecretStore::writeBlocking(const QString& service, const QString& account,
                                        const QString& secret) {
    return d->runBlocking(Op::Write, service, account, secret);
}

SecretResult SecretStore::removeBlocking(const QString& service, const QString& account) {
    return d->runBlocking(Op::Remove, service, account, {});
}

} // namespace platform
