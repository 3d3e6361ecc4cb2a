/*
 * Sets up the data folder and processing that the account and engine tests run in, and lets them
 * look at what is left on disk or logged. A test usually stores its accounts first, which splits
 * each into a settings entry and a secret, and then starts the profiles that read them back. After
 * a stop, the search functions go through the files for text that should not be there. LogCapture
 * collects the log lines in state shared by the whole process.
 */
#include "tests/Classes/bridge/bridgetestsupport.h"

#include "Classes/bridge/accounts/objcimprofile.h"
#include "platform/foundation/config.h"
#include "platform/foundation/secretstore.h"
#include "platform/foundation/userdefaults.h"
#include "testnet/testnet.h"
#include "tests/Classes/bridge/support/appsandbox.h"
#include "tests/support/testsupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QtGlobal>
#include <algorithm>
#include <mutex>

namespace bridgetest {

void BridgeFixture::SetUp() {
    apptest::enterDataFolder(dir);
    // A fatal failure inside a called function ends only that function. This check ends SetUp as
    // well, so processing does not start in a folder that was not prepared.
    ASSERT_FALSE(HasFatalFailure());
    saver = std::make_shared<RecordingSaver>();
    processing = apptest::startProcessing(dir, saver);
}

void BridgeFixture::TearDown() {
    apptest::leaveDataFolder(processing);
}

ProfilesManager* BridgeFixture::start(bool autoConnect) {
    return apptest::startProfiles(autoConnect);
}

AccountPtr BridgeFixture::startWithIvan() {
    storeAccounts({{{ProfilesManager::kScreenName, QStringLiteral("ivan@example.test")},
                    {ProfilesManager::kPassword, QStringLiteral("pw")},
                    {ProfilesManager::kService, QStringLiteral("kvim")}}});
    return start()->profileAtIndex(0);
}

// Returns the fake time passed when `done` came true, or -1. Each step first gives real work up to
// 30 ms, then moves the clock. With a limit of 1000 and a step of 500 it looks at 0, 500 and 1000;
// after a miss the clock has moved 1500, one step past the limit. The step must be above zero for
// the loop to end.
qint64 advanceUntil(platform::FakeClock& clock, const std::function<bool()>& done, qint64 limitMs,
                    qint64 stepMs) {
    for (qint64 t = 0; t <= limitMs; t += stepMs) {
        if (tivra::test::waitUntil(done, 30)) {
            return t;
        }
        clock.advance(stepMs);
    }
    return -1;
}

void BridgeFixture::startService(testnet::Service& service) {
    QString error;
    // If the service does not start, the function ends here and the configuration stays as it was.
    ASSERT_TRUE(service.start(&error)) << error.toStdString();
    testnet::ConfigWriter config;
    service.writeConfig(config);
    ASSERT_TRUE(platform::Config::instance().parse(config.text()));
}

void BridgeFixture::stop() {
    apptest::stopProfiles();
}

// Must run before the start that is to find the accounts. It replaces the whole stored list.
void BridgeFixture::storeAccounts(const QList<QVariantMap>& accounts) {
    QVariantList list;
    for (QVariantMap entry : accounts) {
        const QString password = entry.take(ProfilesManager::kPassword).toString();
        if (!password.isEmpty())
            platform::SecretStore::instance().writeBlocking(
                OBJCIM_Profile::kPasswordSecretService,
                entry.value(ProfilesManager::kService).toString() + QStringLiteral("|") +
                    entry.value(ProfilesManager::kScreenName).toString(),
                password);
        list << entry;
    }
    platform::UserDefaults::standard().setValue(QStringLiteral("accounts"), list);
    platform::UserDefaults::standard().synchronize();
}

// A file that cannot be opened counts as not holding the text.
bool fileHolds(const QString& path, const QString& text) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = f.readAll();
    QByteArray be, le;
    // Text may lie in a file as UTF-16 in either byte order: the letter A is 00 41 in one and 41
    // 00 in the other. UTF-8 is tried as well.
    for (QChar c : text) {
        be.append(char(c.unicode() >> 8)).append(char(c.unicode() & 0xff));
        le.append(char(c.unicode() & 0xff)).append(char(c.unicode() >> 8));
    }
    return bytes.contains(text.toUtf8()) || bytes.contains(be) || bytes.contains(le);
}

bool anyFileHolds(const QString& folder, const QString& text, const QStringList& except) {
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Exceptions are compared with the bare file name, so they apply in every subfolder.
        if (!except.contains(QFileInfo(path).fileName()) && fileHolds(path, text))
            return true;
    }
    return false;
}

bool holdsOutsideTheSecretStore(const QString& folder, const QString& text) {
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString name = QFileInfo(path).fileName();
        // Matching the start of the name also skips files with something added after it, visible
        // or hidden.
        if (!name.startsWith(QLatin1String("secrets.dat")) &&
            !name.startsWith(QLatin1String(".secrets.dat")) && fileHolds(path, text)) {
            // Fails the test and names the file, but lets the function go on to return true.
            ADD_FAILURE() << path.toStdString() << " holds it";
            return true;
        }
    }
    return false;
}

QString BridgeFixture::password(const QString& service, const QString& login) const {
    const platform::SecretResult r = platform::SecretStore::instance().readBlocking(
        OBJCIM_Profile::kPasswordSecretService, service + QStringLiteral("|") + login);
    // A missing secret and a failed read both come back as an empty string.
    return r.ok ? r.secret : QString();
}

namespace {
// A Qt message handler is a plain function and cannot carry an object's state, so the mutex, the
// lines and the former handler live in statics. Messages may come from any thread, hence the lock.
std::mutex& logMutex() {
    static std::mutex m;
    return m;
}
QStringList& loggedLines() {
    static QStringList l;
    return l;
}
QtMessageHandler& previousHandler() {
    static QtMessageHandler h = nullptr;
    return h;
}
} // namespace

// Starts with an empty list, and while it lives messages are collected and not passed to the
// former handler. Captures must not overlap, since they share the list and the one remembered
// handler.
LogCapture::LogCapture() {
    std::lock_guard lock(logMutex());
    loggedLines().clear();
    previousHandler() = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
        std::lock_guard lock(logMutex());
        loggedLines().append(text);
    });
}

LogCapture::~LogCapture() {
    qInstallMessageHandler(previousHandler());
}

bool LogCapture::holds(const QString& text) const {
    std::lock_guard lock(logMutex());
    const QStringList& lines = loggedLines();
    return std::any_of(lines.begin(), lines.end(), [&](const QString& l) { return l.contains(text); });
}

// Counts lines, not occurrences: a line with the text twice counts once.
int LogCapture::count(const QString& text) const {
    std::lock_guard lock(logMutex());
    const QStringList& lines = loggedLines();
    return int(std::count_if(lines.begin(), lines.end(), [&](const QString& l) { return l.contains(text); }));
}

} // namespace bridgetest
