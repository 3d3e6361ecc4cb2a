#include "platform/foundation/secretstore.h"

#include "platform/foundation/appfolders.h"
#include "platform/foundation/atomicfile.h"
#include "platform/foundation/queues.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDataStream>
#include <QEventLoop>
#include <QHash>
#include <QIODevice>
#include <QMap>
#include <QMetaObject>
#include <QThread>
#include <condition_variable>
#include <mutex>
#include <optional>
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

// An entry read ahead on the worker thread. `done` is set once, under the prefetch lock; `valid` says
// whether `result` holds an answer (false when the read could not run).
struct Prefetched {
    bool done = false;
    bool valid = false;
    SecretResult result;
};

SecretResult stoppedResult() {
    SecretResult result;
    result.error = QStringLiteral("the secret store has stopped");
    return result;
}

// Every keyring job runs on one thread: the keyring library queues its jobs through one object of its
// own that is not thread-safe and moves on to the next job from the thread it was made on. Keyring jobs
// need the application object, so the thread is made only while one lives, and it finishes its work and
// stops before that goes. Never destroyed.
struct KeyringWorker {
    std::mutex mutex;
    std::unique_ptr<SerialQueue> queue;
    bool closing = false; // the application object is going or gone
};

KeyringWorker& keyringWorker() {
    static KeyringWorker* worker = new KeyringWorker;
    return *worker;
}

void stopKeyringWorker() {
    KeyringWorker& worker = keyringWorker();
    SerialQueue* queue = nullptr;
    {
        std::lock_guard lock(worker.mutex);
        worker.closing = true;
        queue = worker.queue.get();
    }
    if (queue)
        queue->stop(); // later calls are refused and answer "stopped"
}

// Runs when each application object is made, on its thread: its end stops the worker, whichever thread
// made it (a save on another thread may be the first to need the keyring, while the application ends).
void watchApplication() {
    KeyringWorker& worker = keyringWorker();
    {
        std::lock_guard lock(worker.mutex);
        worker.closing = false;
    }
    qAddPostRoutine(stopKeyringWorker);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(watchApplication)

struct SecretStore::Impl {
    std::mutex mutex;
    SecretBackend requested = SecretBackend::Automatic;
    SecretBackend active = SecretBackend::Automatic; // resolved lazily
    QString filePath;
    bool fileLoaded = false;
    bool fileDamaged = false;
    QMap<QString, QString> fileSecrets;

    // What prefetch() asked for and nobody has taken yet, by entry key.
    std::mutex prefetchMutex;
    std::condition_variable prefetchDone;
    QHash<QString, std::shared_ptr<Prefetched>> prefetched;

    // The keyring's thread, made on first need; none without an application object.
    static SerialQueue* worker() {
        KeyringWorker& worker = keyringWorker();
        std::lock_guard lock(worker.mutex);
        if (!worker.queue) {
            if (worker.closing || !QCoreApplication::instance())
                return nullptr;
            worker.queue = std::make_unique<SerialQueue>(QStringLiteral("secrets"));
        }
        return worker.queue.get();
    }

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
        // What was lost with a damaged file is told apart from what was never stored.
        fileDamaged = status == AtomicFile::LoadStatus::Damaged;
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
            else if (fileDamaged) {
                result.damaged = true;
                result.error = QStringLiteral("the stored secrets were damaged");
            } else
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
        // A removed secret is not kept in the previous generation either.
        if (op == Op::Remove)
            AtomicFile::write(path(), encodeSecrets(next));
        fileSecrets = std::move(next);
        result.ok = true;
        return result;
    }

    // Runs one keyring job on the calling thread (the worker), which must run an event loop while it
    // waits.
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

    // On the worker: one job, waited for in a local event loop. Nothing when the loop ended before the
    // job did (its thread is ending): the job's late answer then finds nobody.
    static std::optional<SecretResult> keyringHere(Op op, const QString& service, const QString& account,
                                                   const QString& secret, QKeychain::Error* error) {
        struct Wait {
            bool finished = false;
            SecretResult result;
            QKeychain::Error error = QKeychain::NoError;
            QEventLoop* loop = nullptr;
        };
        auto wait = std::make_shared<Wait>();
        QEventLoop loop;
        wait->loop = &loop;
        keyringJob(op, service, account, secret, [wait](const SecretResult& r, QKeychain::Error e) {
            wait->result = r;
            wait->error = e;
            wait->finished = true;
            if (wait->loop)
                wait->loop->quit();
        });
        if (!wait->finished)
            loop.exec();
        wait->loop = nullptr;
        if (!wait->finished)
            return std::nullopt;
        *error = wait->error;
        return wait->result;
    }

    // From any thread: the job runs on the worker while the caller waits (the main thread serving its
    // own events meanwhile, as SerialQueue::postAndWait does).
    SecretResult keyringBlocking(Op op, const QString& service, const QString& account, const QString& secret,
                                 QKeychain::Error* error) {
        SecretResult result = stoppedResult();
        SerialQueue* queue = worker();
        if (queue)
            queue->postAndWait([&] {
                if (std::optional<SecretResult> answer = keyringHere(op, service, account, secret, error))
                    result = *std::move(answer);
            });
        return result;
    }

    SecretBackend resolve() {
        {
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
            if (wanted != SecretBackend::Automatic) {
                active = wanted;
                return active;
            }
        }
        // The keyring is asked on the worker, one probe at a time; whoever comes later finds the answer.
        SerialQueue* queue = worker();
        if (!queue || !queue->isCurrent()) {
            if (queue)
                queue->postAndWait([this] { resolve(); });
            std::lock_guard lock(mutex);
            // Still unknown only when the process is ending and the worker has stopped: the keyring
            // path then answers every call with an error, and nothing goes where it may not belong.
            return active == SecretBackend::Automatic ? SecretBackend::Keyring : active;
        }
        // Ask the keyring for an entry that never exists: "not found" means it answers.
        QKeychain::Error error = QKeychain::NoError;
        if (!keyringHere(Op::Read, QStringLiteral("tivra"), QStringLiteral("probe"), {}, &error))
            return SecretBackend::Keyring; // unanswered: the thread is ending, as above
        const SecretBackend found = keyringMissing(error) ? SecretBackend::File : SecretBackend::Keyring;
        std::lock_guard lock(mutex);
        if (active == SecretBackend::Automatic) {
            active = found;
            if (found == SecretBackend::File)
                qInfo("secret store: no keyring answers; using an owner-only file in the data folder");
        }
        return active;
    }

    void runAsync(Op op, const QString& service, const QString& account, const QString& secret,
                  QObject* context, Callback callback) {
        if (resolve() == SecretBackend::File) {
            answer(context, std::move(callback), fileOp(op, service, account, secret));
            return;
        }
        if (!context || !callback)
            return;
        // The answer reaches the context through a connection, which Qt drops if the context goes
        // first, on whichever thread that happens.
        auto* relay = new QObject;
        auto answered = std::make_shared<SecretResult>(stoppedResult());
        QObject::connect(
            relay, &QObject::destroyed, context,
            [answered, callback = std::move(callback)] { callback(*answered); }, Qt::QueuedConnection);
        SerialQueue* queue = worker();
        if (!queue) {
            delete relay; // answers "stopped": the application has ended
            return;
        }
        relay->moveToThread(queue->thread());
        const bool posted = queue->post([op, service, account, secret, relay, answered] {
            keyringJob(op, service, account, secret,
                       [relay, answered](const SecretResult& result, QKeychain::Error) {
                           *answered = result;
                           delete relay;
                       });
        });
        if (!posted)
            delete relay; // answers "stopped": the worker has ended with the process
    }

    SecretResult runBlocking(Op op, const QString& service, const QString& account, const QString& secret) {
        if (resolve() == SecretBackend::File)
            return fileOp(op, service, account, secret);
        QKeychain::Error error = QKeychain::NoError;
        return keyringBlocking(op, service, account, secret, &error);
    }

    void prefetch(const QList<SecretStore::Entry>& entries) {
        struct Job {
            SecretStore::Entry entry;
            std::shared_ptr<Prefetched> pending;
        };
        QList<Job> jobs;
        {
            std::lock_guard lock(prefetchMutex);
            for (const SecretStore::Entry& entry : entries) {
                const QString key = entryKey(entry.service, entry.account);
                if (prefetched.contains(key))
                    continue;
                auto pending = std::make_shared<Prefetched>();
                prefetched.insert(key, pending);
                jobs.append({entry, pending});
            }
        }
        SerialQueue* queue = worker();
        const bool posted = queue && queue->post([this, jobs] {
            resolve();
            for (const Job& job : jobs) {
                SecretResult result = runBlocking(Op::Read, job.entry.service, job.entry.account, {});
                {
                    std::lock_guard lock(prefetchMutex);
                    job.pending->result = std::move(result);
                    job.pending->valid = true;
                    job.pending->done = true;
                }
                prefetchDone.notify_all();
            }
        });
        if (!posted) {
            // The process is ending: whoever asks reads for itself.
            {
                std::lock_guard lock(prefetchMutex);
                for (const Job& job : jobs)
                    job.pending->done = true;
            }
            prefetchDone.notify_all();
        }
    }

    // The answer read ahead for this entry, taken once; nothing when none was asked for or it could not
    // be read there.
    std::optional<SecretResult> takePrefetched(const QString& service, const QString& account) {
        std::unique_lock lock(prefetchMutex);
        const auto it = prefetched.constFind(entryKey(service, account));
        if (it == prefetched.constEnd())
            return std::nullopt;
        const std::shared_ptr<Prefetched> pending = *it;
        prefetched.erase(it);
        prefetchDone.wait(lock, [&] { return pending->done; });
        if (!pending->valid)
            return std::nullopt;
        return std::move(pending->result);
    }

    // A write or removal: what was read of the entry before no longer stands.
    void forgetPrefetched(const QString& service, const QString& account) {
        std::lock_guard lock(prefetchMutex);
        prefetched.remove(entryKey(service, account));
    }

    void forgetAllPrefetched() {
        std::lock_guard lock(prefetchMutex);
        prefetched.clear();
    }
};

SecretStore::SecretStore() : d(std::make_unique<Impl>()) {}
SecretStore::~SecretStore() = default;

SecretStore& SecretStore::instance() {
    static SecretStore* store = new SecretStore;
    return *store;
}

void SecretStore::setBackend(SecretBackend backend) {
    d->forgetAllPrefetched();
    std::lock_guard lock(d->mutex);
    d->requested = backend;
    d->active = backend;
}

SecretBackend SecretStore::activeBackend() {
    return d->resolve();
}

void SecretStore::setFilePath(const QString& path) {
    d->forgetAllPrefetched();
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
    d->forgetPrefetched(service, account);
    d->runAsync(Op::Write, service, account, secret, context, std::move(callback));
}

void SecretStore::remove(const QString& service, const QString& account, QObject* context,
                         Callback callback) {
    d->forgetPrefetched(service, account);
    d->runAsync(Op::Remove, service, account, {}, context, std::move(callback));
}

SecretResult SecretStore::readBlocking(const QString& service, const QString& account) {
    if (std::optional<SecretResult> ahead = d->takePrefetched(service, account))
        return *std::move(ahead);
    return d->runBlocking(Op::Read, service, account, {});
}

SecretResult SecretStore::writeBlocking(const QString& service, const QString& account,
                                        const QString& secret) {
    d->forgetPrefetched(service, account);
    return d->runBlocking(Op::Write, service, account, secret);
}

SecretResult SecretStore::removeBlocking(const QString& service, const QString& account) {
    d->forgetPrefetched(service, account);
    return d->runBlocking(Op::Remove, service, account, {});
}

void SecretStore::prefetch(const QList<Entry>& entries) {
    d->prefetch(entries);
}

void SecretStore::endPrefetch() {
    d->forgetAllPrefetched();
}

} // namespace platform
