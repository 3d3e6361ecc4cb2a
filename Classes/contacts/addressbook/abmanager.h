// Keeps the web IM server's copy of the user's phone book current: reads the address book (a vCard file
// the user chose; without one the book is empty and nothing is ever sent), compares it with the list
// last uploaded (the cache "<user id>.ABCache.plist" in Documents) and posts the difference in one
// gzip form request "buddylist/updatePhoneContacts" over TLS. At most one sync runs, on a background
// thread; asking and starting happen on the main thread.
#pragma once

#include "Classes/contacts/addressbook/vcard.h"
#include "Classes/contacts/phone.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

// One person of the address book as compared and cached.
struct ABPerson {
    quint32 hash = 0;          // of compositeName; stable from run to run
    quint32 phoneListHash = 0; // 0 without phones
    QString compositeName;
    QList<Phone> phones;

    // A person of one vCard entry; nothing without a name, an address or a number.
    static std::optional<ABPerson> fromRecord(const QString& name, const QStringList& emails,
                                              const QList<std::pair<QString, QString>>& labelledPhones);
    static quint32 stableHash(const QString& text);
    // The order of the lists: by hash, then by name, so that two names of one hash stay two people.
    static bool before(const ABPerson& a, const ABPerson& b);
    bool samePerson(const ABPerson& other) const {
        return hash == other.hash && compositeName == other.compositeName;
    }
    // "iPhone" and the mobile label -> "mobile", home, work; anything else "other".
    static QString phoneTypeByKey(const QString& label);
    // Adds the other's phones whose numbers this one lacks; true when any was added.
    bool mergePhones(const ABPerson& other);
    void recalcPhoneListHash();
    QString addRequestPart() const;
    QString removeRequestPart() const;
};

// What the upload needs of the web IM session.
class ABSession {
public:
    virtual ~ABSession() = default;
    // Signed in with a running session; not while it reconnects.
    virtual bool isOnline() const = 0;
    virtual bool isPhoneNumberAttached() const = 0;
    virtual QString userId() const = 0;
    // The API base ("https://host/api/"); the request is refused unless it is https (or http to this
    // machine).
    virtual QUrl webApiBase() const = 0;
    // The signed prefix of the form: "f=json&yavsid=<session id>&".
    virtual QString signUpdatePhoneContactsRequest() const = 0;
    virtual double clockSkew() const { return 0; }
    virtual void onAddressBookContactsAdded() {}
};

class ABManager : public QObject {
    Q_OBJECT
public:
    static constexpr int kStartDelayMs = 100;
    // The user default naming the vCard file the user chose as the address book.
    static inline const QString kAddressBookFileKey = QStringLiteral("addressBookFile");
    struct Outcome {
        int status = 0;
        int detail = 0;
        bool done = false;
    };
    // The request's sender (tests put their own; by default a synchronous HTTP POST).
    using Sender = std::function<Outcome(const QUrl& url, const QByteArray& gzipBody)>;
    // Analytics ("Sync AB", action, label) and failure reports go through this.
    using Reporter = std::function<void(const QString& action, const QString& label)>;

    // What asks for a sync besides a caller: the session's connection changing, the phone number
    // attached to the account changing, and the address-book file changing on disk.
    static inline const QString kConnectionChangedNotification =
        QStringLiteral("com.jeq.yav.client.connectionchanged");
    static inline const QString kAttachedPhoneNumberChangedNotification =
        QStringLiteral("com.jeq.yav.event.attachedPhoneNumberChanged");
    // A failed upload, for the failure reports: the user ("clockSkew", "uid"), the answer's status and
    // detail, the server's host.
    using FailureReporter =
        std::function<void(const QVariantMap& user, int status, int detail, const QString& host)>;
    // The reporters of every manager that has none of its own (the app's analytics); called on the main
    // thread.
    static void setDefaultReporters(Reporter reporter, FailureReporter failure);

    // `session`: the sender of the session's notifications that are followed (null: any sender).
    ABManager(std::shared_ptr<ABSession> session, QString vCardPath, const void* sessionSender = nullptr);
    ~ABManager() override;

    void setSender(Sender sender) { sender_ = std::move(sender); }
    // The sender every manager starts with: a POST on the calling thread (its own event loop) that
    // waits at most 30 s and reads at most a small answer. Transport error: (0, its code); no usable
    // answer (not JSON, empty or too large): (0, 204); otherwise "response.statusCode" and
    // "response.statusDetailCode", done when the status is 200.
    static Outcome postSynchronously(const QUrl& url, const QByteArray& body);
    void setReporter(Reporter reporter) { reporter_ = std::move(reporter); }
    void setFailureReporter(FailureReporter reporter) { failureReporter_ = std::move(reporter); }

    // The book is now this file (empty: none): it is watched instead of the last one, and a sync is
    // asked for. Main thread.
    void setVCardPath(const QString& path);
    QString vCardPath() const;
    // Follows the user's choice of book (the user default kAddressBookFileKey): its value now, and
    // each new choice as it is made.
    void followBookSetting();

    void scheduleNewABSyncOperation();
    bool isAtSyncOperation() const { return atSync_; }
    bool isNewSyncNeededOperation() const { return syncNeeded_; }
    // Waits until no sync runs (tests, shutdown).
    void waitForSync();
    // At the app's end: the book is no longer watched, nothing starts a sync again, and a sync under
    // way is waited for.
    void uninitialize();
    bool isUninitialized() const { return released_; }

    // The people of the book, merged by name and sorted by hash; none when the book is too large to
    // read (with `status` so saying).
    QList<ABPerson> allABPeople(VCardBook::Status* status = nullptr) const;
    std::optional<QList<ABPerson>> allCachedPeople() const;
    bool cachePeoples(const QList<ABPerson>& people) const;
    // Empty without a user id, or for a user id that is no plain file name.
    QString cachePath() const;
    // One sync, on the calling thread.
    void syncServerWithABData();
    QString constructSyncData(const QList<ABPerson>& added, const QList<ABPerson>& removed) const;
    bool sendSyncRequestToServer(const QList<ABPerson>& added, const QList<ABPerson>& removed,
                                 bool firstUpload);

    // The addresses of the one person of that name in the book; empty when none or several are found.
    QStringList personEmails(const QString& name) const;
    // The same in the address book the user chose (the file under kAddressBookFileKey).
    static QStringList bookPersonEmails(const QString& name);
    // The picture of the one person of that name in the address book the user chose, decoded within
    // bounds on the calling thread; null when none or several are found or the card has no picture.
    static QImage personImage(const QString& name);
    // The same, read and decoded off the main thread; `done` runs on the main thread while `context`
    // lives.
    static void personImageLater(const QString& name, QObject* context,
                                 std::function<void(const QImage&)> done);

private:
    void start();
    void watchBook();

    std::shared_ptr<ABSession> session_;
    // Set on the main thread, read by the sync's thread too.
    mutable std::mutex pathLock_;
    QString vCardPath_;
    Sender sender_;
    Reporter reporter_;
    FailureReporter failureReporter_;
    void report(const QString& action, const QString& label) const;
    void reportFailure(int status, int detail, const QString& host) const;
    class QFileSystemWatcher* watcher_ = nullptr;
    std::atomic<bool> atSync_{false};
    std::atomic<bool> syncNeeded_{false};
    bool released_ = false;
    std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
    struct Worker;
    std::unique_ptr<Worker> worker_;
};
