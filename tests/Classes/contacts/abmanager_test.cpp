// The phone-book upload: the difference between the user's vCard file and the list last uploaded goes
// in one gzip form, encoded twice; the cache changes only after an upload that counts as done; and the
// book never leaves without TLS or a user id that is a plain file name.
#include "Classes/contacts/addressbook/abmanager.h"
#include "Classes/uikit/data/compression.h"
#include "platform/foundation/appfolders.h"
#include "tests/support/testsupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class FakeSession : public ABSession {
public:
    bool isOnline() const override { return online; }
    bool isPhoneNumberAttached() const override { return true; }
    QString userId() const override { return uid; }
    QUrl webApiBase() const override { return base; }
    QString signUpdatePhoneContactsRequest() const override { return QStringLiteral("f=json&yavsid=S1&"); }
    void onAddressBookContactsAdded() override { ++addedCalls; }
    bool online = true;
    QString uid = QStringLiteral("alice");
    QUrl base = QUrl(QStringLiteral("https://api.example.test/api/"));
    int addedCalls = 0;
};

class PhoneBook : public ::testing::Test {
protected:
    void SetUp() override {
        platform::AppFolders::setDataDir(dir.path());
        platform::AppFolders::ensureFolders();
        manager = std::make_unique<ABManager>(session, dir.filePath(QStringLiteral("book.vcf")));
        manager->setSender([this](const QUrl& url, const QByteArray& body) {
            urls << url;
            forms << QString::fromUtf8(uikit::data::gzipInflate(body).value_or(QByteArray()));
            return reply;
        });
        manager->setReporter(
            [this](const QString& action, const QString& label) { reports << action + u'|' + label; });
    }
    void TearDown() override {
        manager.reset();
        platform::AppFolders::setDataDir(QString());
    }
    void writeBook(const QString& vcards) {
        QFile f(dir.filePath(QStringLiteral("book.vcf")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(vcards.toUtf8());
    }
    static QString card(const QString& name, const QString& tels) {
        return QStringLiteral("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:%1\r\n%2END:VCARD\r\n").arg(name, tels);
    }

    QTemporaryDir dir;
    std::shared_ptr<FakeSession> session = std::make_shared<FakeSession>();
    std::unique_ptr<ABManager> manager;
    QList<QUrl> urls;
    QStringList forms, reports;
    ABManager::Outcome reply{200, 0, true};
};

} // namespace

TEST_F(PhoneBook, FirstUploadThenOnlyTheDifference) {
    writeBook(card(QStringLiteral("Анна Петрова"), QStringLiteral("TEL;TYPE=CELL:+7 916 000\r\n")) +
              card(QStringLiteral("Без телефона"), {}) +
              card(QStringLiteral("Анна Петрова"), QStringLiteral("TEL;TYPE=HOME:+7 495 111\r\n")) +
              card(QStringLiteral("Боб"), QStringLiteral("TEL;TYPE=WORK:123\r\n")));
    manager->syncServerWithABData();
    ASSERT_EQ(forms.size(), 1);
    EXPECT_EQ(urls.first().toString(),
              QStringLiteral("https://api.example.test/api/buddylist/updatePhoneContacts"));
    const QString first = forms.first();
    EXPECT_TRUE(first.startsWith(QStringLiteral("f=json&yavsid=S1&&locale="))) << first.toStdString();
    EXPECT_TRUE(first.endsWith(QStringLiteral("&allContacts=true")));
    // Two people of one name are one, with both numbers; blanks are encoded twice.
    EXPECT_TRUE(
        first.contains(QStringLiteral("phone=%252B7%2520916%2520000,type=mobile,phone=%252B7%2520495%2520111,"
                                      "type=home")))
        << first.toStdString();
    EXPECT_TRUE(first.contains(QStringLiteral("phone=123,type=work")));
    EXPECT_FALSE(first.contains(QString::fromLatin1(QUrl::toPercentEncoding(
        QString::fromLatin1(QUrl::toPercentEncoding(QStringLiteral("Без телефона")))))));
    EXPECT_TRUE(reports.contains(QStringLiteral("sync success|is first sync:true")));
    EXPECT_EQ(session->addedCalls, 1);

    // Unchanged: nothing is sent.
    manager->syncServerWithABData();
    EXPECT_EQ(forms.size(), 1);

    // A renamed person goes as removed and added; a changed label as added.
    writeBook(card(QStringLiteral("Анна Петрова"),
                   QStringLiteral("TEL;TYPE=CELL:+7 916 000\r\nTEL;TYPE=HOME:+7 495 111\r\n")) +
              card(QStringLiteral("Без телефона"), {}) +
              card(QStringLiteral("Роберт"), QStringLiteral("TEL;TYPE=WORK:123\r\n")));
    manager->syncServerWithABData();
    ASSERT_EQ(forms.size(), 2);
    EXPECT_TRUE(forms[1].contains(QStringLiteral("&contact=%25D0%2591%25D0%25BE%25D0%25B1"))); // Боб removed
    EXPECT_TRUE(forms[1].contains(QStringLiteral("phone=123,type=work")));
    EXPECT_FALSE(forms[1].contains(QStringLiteral("allContacts")));
}

TEST_F(PhoneBook, AFailedUploadKeepsTheCacheAndUnsafePlacesSendNothing) {
    writeBook(card(QStringLiteral("Анна"), QStringLiteral("TEL:1\r\n")));
    reply = {500, 7, false};
    manager->syncServerWithABData();
    EXPECT_TRUE(reports.contains(QStringLiteral("sync failed|code:detailedCode 500:7")));
    EXPECT_FALSE(manager->allCachedPeople().has_value());
    // Tried in full again, still as the first upload.
    reply = {200, 3, true}; // done, but reported
    manager->syncServerWithABData();
    ASSERT_EQ(forms.size(), 2);
    EXPECT_TRUE(forms[1].endsWith(QStringLiteral("&allContacts=true")));
    EXPECT_EQ(manager->allCachedPeople().value_or(QList<ABPerson>()).size(), 1);

    // No TLS: the book and the session id do not leave.
    writeBook(card(QStringLiteral("Новый"), QStringLiteral("TEL:2\r\n")));
    session->base = QUrl(QStringLiteral("http://api.example.test/api/"));
    manager->syncServerWithABData();
    EXPECT_EQ(forms.size(), 2);
    // A user id that is no plain file name gets no cache file.
    session->uid = QStringLiteral("../../etc/x");
    EXPECT_TRUE(manager->cachePath().isEmpty());
}

TEST_F(PhoneBook, AsksStartOneSyncAtATime) {
    writeBook(card(QStringLiteral("Анна"), QStringLiteral("TEL:1\r\n")));
    session->online = false;
    manager->scheduleNewABSyncOperation();
    EXPECT_FALSE(manager->isNewSyncNeededOperation());
    session->online = true;
    manager->scheduleNewABSyncOperation();
    manager->scheduleNewABSyncOperation();
    EXPECT_TRUE(manager->isNewSyncNeededOperation());
    ASSERT_TRUE(tivra::test::waitUntil(
        [&] { return !manager->isNewSyncNeededOperation() && !manager->isAtSyncOperation(); }));
    manager->waitForSync();
    EXPECT_EQ(forms.size(), 1);
}

TEST(VCards, EntriesNamesAndNumbers) {
    const QList<VCardEntry> entries =
        parseVCards("BEGIN:VCARD\r\nVERSION:2.1\r\nN:Petrov;Ivan;;;\r\nTEL;CELL:+7 916\r\n "
                    "000\r\nEMAIL:i@example.test\r\nEND:VCARD\r\n"
                    "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Olga\r\nTEL;VALUE=uri;TYPE=\"voice,home\":tel:+1-"
                    "555\r\nEND:VCARD\r\n"
                    "garbage outside\r\n");
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0].name, QStringLiteral("Ivan Petrov"));
    EXPECT_EQ(entries[0].phones.first(),
              (std::pair<QString, QString>{QStringLiteral("cell"), QStringLiteral("+7 916000")}));
    EXPECT_EQ(entries[0].emails, QStringList{QStringLiteral("i@example.test")});
    EXPECT_EQ(entries[1].phones.first().second, QStringLiteral("+1-555"));
    EXPECT_EQ(ABPerson::phoneTypeByKey(QStringLiteral("_$!<Home>!$_")), QStringLiteral("home"));
    EXPECT_EQ(ABPerson::phoneTypeByKey(QStringLiteral("fax")), QStringLiteral("other"));
}
