// The phone-book upload: the difference between the user's vCard file and the list last uploaded goes
// in one gzip form, encoded twice; the cache changes only after an upload that counts as done; and the
// book never leaves without TLS or a user id that is a plain file name.
#include "Classes/contacts/addressbook/abmanager.h"
#include "Classes/contacts/buddy.h"
#include "Classes/uikit/data/compression.h"
#include "platform/foundation/appfolders.h"
#include "platform/foundation/notificationcenter.h"
#include "platform/foundation/queues.h"
#include "platform/foundation/userdefaults.h"
#include "testnet/uvo/http.h"
#include "tests/support/testsupport.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>

namespace {

// Stands in for the signed-in session. Tests change the public fields between syncs to go offline,
// switch the address or switch the user, and the manager sees the new values through the getters.
class FakeSession : public ABSession {
public:
    bool isOnline() const override { return online; }
    bool isPhoneNumberAttached() const override { return true; }
    QString userId() const override { return uid; }
    QUrl webApiBase() const override { return base; }
    // The trailing "&" meets the one that starts the manager's own part, which is why the forms
    // checked below contain "S1&&locale=".
    QString signUpdatePhoneContactsRequest() const override { return QStringLiteral("f=json&yavsid=S1&"); }
    void onAddressBookContactsAdded() override { ++addedCalls; }
    bool online = true;
    QString uid = QStringLiteral("alice");
    QUrl base = QUrl(QStringLiteral("https://api.example.test/api/"));
    int addedCalls = 0;
};

// Runs a manager on a book file in a temporary folder, with a sender that records uploads instead
// of using the network. A test writes the book, sets `reply`, starts a sync and then looks at
// `forms`, `reports` and the cache.
class PhoneBook : public ::testing::Test {
protected:
    void SetUp() override {
        platform::AppFolders::setDataDir(dir.path());
        platform::AppFolders::ensureFolders();
        manager = std::make_unique<ABManager>(session, dir.filePath(QStringLiteral("book.vcf")));
        // `reply` is read when an upload happens, so a test can change the server's answer between
        // two syncs of the same manager.
        manager->setSender([this](const QUrl& url, const QByteArray& body) {
            urls << url;
            // The form is kept unpacked. A body that is not gzip is recorded as an empty string,
            // so the upload is still counted but the checks on its content fail.
            forms << QString::fromUtf8(uikit::data::gzipInflate(body).value_or(QByteArray()));
            return reply;
        });
        manager->setReporter(
            [this](const QString& action, const QString& label) { reports << action + u'|' + label; });
    }
    void TearDown() override {
        // The manager goes first, because its sender and reporter point into this fixture and its
        // book lies in the temporary folder.
        manager.reset();
        platform::AppFolders::setDataDir(QString());
    }
    void writeBook(const QString& vcards) {
        QFile f(dir.filePath(QStringLiteral("book.vcf")));
        // Truncating makes a call replace the whole book, so a person left out of `vcards` counts
        // as removed at the next sync.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(vcards.toUtf8());
    }
    static QString card(const QString& name, const QString& tels) {
        // `tels` must bring its own line ends; an empty one gives a card without a number. The
        // two-argument arg() fills both places in one pass, so a "%2" inside a name would stay as
        // it is.
        return QStringLiteral("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:%1\r\n%2END:VCARD\r\n").arg(name, tels);
    }

    QTemporaryDir dir;
    std::shared_ptr<FakeSession> session = std::make_shared<FakeSession>();
    std::unique_ptr<ABManager> manager;
    QList<QUrl> urls;
    QStringList forms, reports;
    // The three values are the status, the detail and whether the upload counts as done. The last
    // one decides if the cache is replaced.
    ABManager::Outcome reply{200, 0, true};
};

} // namespace

TEST_F(PhoneBook, FirstUploadThenOnlyTheDifference) {
    writeBook(card(QStringLiteral("Анна Петрова"), QStringLiteral("TEL;TYPE=CELL:+7 916 000\r\n")) +
              card(QStringLiteral("Без телефона"), {}) +
              card(QStringLiteral("Анна Петрова"), QStringLiteral("TEL;TYPE=HOME:+7 495 111\r\n")) +
              card(QStringLiteral("Боб"), QStringLiteral("TEL;TYPE=WORK:123\r\n")));
    // This call does the whole sync before it returns, so the results can be checked straight away
    // without waiting.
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
    // A person without any number is not uploaded. The name is encoded twice here as well, since a
    // search for the plain name would miss it and pass for the wrong reason.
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
    // These are the first three letters of "Боб": "Б" is D0 91 in UTF-8, so "%D0%91" after one
    // encoding and "%25D0%2591" after two.
    EXPECT_TRUE(forms[1].contains(QStringLiteral("&contact=%25D0%2591%25D0%25BE%25D0%25B1"))); // Боб removed
    EXPECT_TRUE(forms[1].contains(QStringLiteral("phone=123,type=work")));
    // "allContacts" marks a full upload. With a cache to compare against, the form carries only
    // the difference and must not claim to be the whole book.
    EXPECT_FALSE(forms[1].contains(QStringLiteral("allContacts")));
}

TEST_F(PhoneBook, AFailedUploadKeepsTheCacheAndUnsafePlacesSendNothing) {
    writeBook(card(QStringLiteral("Анна"), QStringLiteral("TEL:1\r\n")));
    reply = {500, 7, false};
    manager->syncServerWithABData();
    EXPECT_TRUE(reports.contains(QStringLiteral("sync failed|code:detailedCode 500:7")));
    // No value at all differs from an empty list: nothing was cached, so the next sync still
    // counts as the first one.
    EXPECT_FALSE(manager->allCachedPeople().has_value());
    // Tried in full again, still as the first upload.
    reply = {200, 3, true}; // done, but reported
    manager->syncServerWithABData();
    ASSERT_EQ(forms.size(), 2);
    EXPECT_TRUE(forms[1].endsWith(QStringLiteral("&allContacts=true")));
    // A detail of 3 does not undo the success: `done` is true, so the one person is now cached.
    EXPECT_EQ(manager->allCachedPeople().value_or(QList<ABPerson>()).size(), 1);

    // No TLS: the book and the session id do not leave.
    writeBook(card(QStringLiteral("Новый"), QStringLiteral("TEL:2\r\n")));
    // The book was changed just before, so there is a difference to send. Only the scheme can be
    // the reason that the count stays at 2.
    session->base = QUrl(QStringLiteral("http://api.example.test/api/"));
    manager->syncServerWithABData();
    EXPECT_EQ(forms.size(), 2);
    // A user id that is no plain file name gets no cache file.
    session->uid = QStringLiteral("../../etc/x");
    // The path is worked out from the session's current user id, so changing the id is enough here
    // and no new manager is needed.
    EXPECT_TRUE(manager->cachePath().isEmpty());
}

TEST_F(PhoneBook, AsksStartOneSyncAtATime) {
    writeBook(card(QStringLiteral("Анна"), QStringLiteral("TEL:1\r\n")));
    session->online = false;
    manager->scheduleNewABSyncOperation();
    // A request made offline is dropped, not kept for later, so going online again does not by
    // itself make this manager sync. The test has to ask again.
    EXPECT_FALSE(manager->isNewSyncNeededOperation());
    session->online = true;
    manager->scheduleNewABSyncOperation();
    manager->scheduleNewABSyncOperation();
    // The flag is still up when the calls return, so asking only marks the work and does not wait
    // for the upload.
    EXPECT_TRUE(manager->isNewSyncNeededOperation());
    // Both flags must be down: one covers a sync that was asked for, the other a sync that is
    // running.
    ASSERT_TRUE(tivra::test::waitUntil(
        [&] { return !manager->isNewSyncNeededOperation() && !manager->isAtSyncOperation(); }));
    // `forms` is a plain list filled by the sender, so the sync has to be finished before it is
    // read. Two requests end in one upload.
    manager->waitForSync();
    EXPECT_EQ(forms.size(), 1);
}

// Two names whose hashes are one stay two people, and a book too large to read takes nobody off the
// server: nothing is sent and the cache stays.
TEST_F(PhoneBook, TheConnectionThePhoneNumberAndTheBookFileAskForASyncAndResultsAreReported) {
    // The fixture's manager is dropped so that only `book` below watches the file and answers the
    // notifications.
    manager.reset();
    QStringList events, failures;
    // These serve managers that were given no reporter of their own, such as `book`. The lambdas
    // refer to local lists, so they are taken out again at the end of the test.
    ABManager::setDefaultReporters(
        [&](const QString& action, const QString& label) { events << action + u'|' + label; },
        [&](const QVariantMap& user, int status, int detail, const QString& host) {
            failures << QStringLiteral("%1 %2:%3 %4")
                            .arg(user.value(QStringLiteral("uid")).toString())
                            .arg(status)
                            .arg(detail)
                            .arg(host);
        });
    // Both are atomic because the sender runs during a background sync while the test's thread
    // reads the count and changes the status.
    std::atomic<int> sent{0};
    std::atomic<int> status{200};
    const QString path = dir.filePath(QStringLiteral("book.vcf"));
    // Built before the book exists, so that the file's appearance is what starts the first sync.
    ABManager book(session, path);
    book.setSender([&](const QUrl&, const QByteArray&) {
        ++sent;
        return ABManager::Outcome{status.load(), 0, status.load() == 200};
    });
    const auto syncs = [&](int n) {
        // `n` counts the uploads since the start of the test. The match is exact, so one upload
        // too many fails the wait just as a missing one does. Waiting for the running sync to end
        // as well keeps the next step from overlapping it.
        return tivra::test::waitUntil([&] { return sent == n && !book.isAtSyncOperation(); }, 10000);
    };
    // The file appears: the first upload.
    writeBook(card(QStringLiteral("Анна"), QStringLiteral("TEL:1\r\n")));
    ASSERT_TRUE(syncs(1));
    // The report may arrive after the sync is over, so it is waited for separately.
    ASSERT_TRUE(tivra::test::waitUntil([&] { return !events.isEmpty(); }));
    EXPECT_EQ(events.first(), QStringLiteral("sync success|is first sync:true"));
    // The book changes on disk.
    writeBook(card(QStringLiteral("Анна"), QStringLiteral("TEL:1\r\n")) +
              card(QStringLiteral("Боб"), QStringLiteral("TEL:2\r\n")));
    ASSERT_TRUE(syncs(2));
    // The session reconnects, or its phone number changes: a sync each (refused here by the server).
    status = 500;
    // With the status at 500 this change never reaches the cache, so the difference stays and the
    // two notifications below still have something to send. After an accepted upload they would
    // find nothing new and `sent` would not move.
    writeBook(card(QStringLiteral("Вера"), QStringLiteral("TEL:3\r\n")));
    ASSERT_TRUE(syncs(3));
    platform::NotificationCenter::instance().post(ABManager::kConnectionChangedNotification, nullptr);
    ASSERT_TRUE(syncs(4));
    platform::NotificationCenter::instance().post(ABManager::kAttachedPhoneNumberChangedNotification,
                                                  nullptr);
    ASSERT_TRUE(syncs(5));
    // The three refused uploads are the third, fourth and fifth; the two before them were accepted
    // and report no failure.
    ASSERT_TRUE(tivra::test::waitUntil([&] { return failures.size() == 3; }));
    EXPECT_EQ(failures.first(), QStringLiteral("alice 500:0 api.example.test"));
    EXPECT_TRUE(events.contains(QStringLiteral("sync failed|code:detailedCode 500:0")));
    // Offline: nothing asks.
    session->online = false;
    platform::NotificationCenter::instance().post(ABManager::kConnectionChangedNotification, nullptr);
    EXPECT_FALSE(book.isNewSyncNeededOperation());
    // Released at the app's end: online again, neither the session nor a caller asks any more.
    session->online = true;
    // The session is online again at this point, so its state cannot be what stops the requests
    // below.
    book.uninitialize();
    platform::NotificationCenter::instance().post(ABManager::kConnectionChangedNotification, nullptr);
    book.scheduleNewABSyncOperation();
    EXPECT_FALSE(book.isNewSyncNeededOperation());
    // Five in all: two accepted uploads and three refused ones, with none added by the offline
    // step or after the release.
    EXPECT_EQ(sent, 5);
    book.waitForSync();
    // The reporters are static and refer to `events` and `failures`, so they must be removed
    // before those lists go out of scope.
    ABManager::setDefaultReporters({}, {});
}

TEST_F(PhoneBook, APhoneContactsAddressesComeFromItsPersonInTheBook) {
    // The card has no number, so such a person would not be uploaded but can still be looked up
    // for addresses.
    writeBook(QStringLiteral("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Анна\r\nEMAIL:anna@example.test\r\n"
                             "EMAIL:anna@work.example.test\r\nEND:VCARD\r\n"));
    // The contact is given no manager, so the book's place has to come from this setting.
    platform::UserDefaults::standard().setValue(ABManager::kAddressBookFileKey,
                                                dir.filePath(QStringLiteral("book.vcf")));
    Buddy anna(QStringLiteral("+7 916"), IMContactHandle());
    // The link between the contact and the card is the name: "abContactName" must equal the card's
    // FN.
    anna.updateInfo({{QStringLiteral("abContactName"), QStringLiteral("Анна")}});
    QStringList emails = anna.emailList();
    // Sorted so that the test does not depend on the order in which the addresses come back.
    emails.sort();
    EXPECT_EQ(emails,
              (QStringList{QStringLiteral("anna@example.test"), QStringLiteral("anna@work.example.test")}));
    // A name the book lacks gives none.
    anna.updateInfo({{QStringLiteral("abContactName"), QStringLiteral("Вера")}});
    EXPECT_TRUE(anna.emailList().isEmpty());
    // This fixture does not reset the defaults, so the setting is cleared here; otherwise it would
    // go on naming a file in a deleted folder.
    platform::UserDefaults::standard().setValue(ABManager::kAddressBookFileKey, QVariant());
}

TEST_F(PhoneBook, PeopleAreComparedByNameAndATooLargeBookSendsNothing) {
    const QString first = QStringLiteral("Иван Петров 26093");
    const QString second = QStringLiteral("Иван Петров 693820");
    // Guards the premise: if the hash function changes and these names no longer collide, the test
    // would prove nothing, so it stops here.
    ASSERT_EQ(ABPerson::stableHash(first), ABPerson::stableHash(second));
    writeBook(card(first, QStringLiteral("TEL:111\r\n")) + card(second, QStringLiteral("TEL:222\r\n")));
    const QList<ABPerson> people = manager->allABPeople();
    // Merging by hash would give one person with two numbers. Comparing the names gives two people
    // with one number each.
    ASSERT_EQ(people.size(), 2);
    EXPECT_EQ(people[0].phones.size(), 1);
    manager->syncServerWithABData();
    ASSERT_EQ(forms.size(), 1);
    EXPECT_EQ(manager->allCachedPeople().value_or(QList<ABPerson>()).size(), 2);
    // Unchanged: the two match the two cached ones, one by one.
    manager->syncServerWithABData();
    EXPECT_EQ(forms.size(), 1);

    // All the cards carry one name and would merge into a single person, so the limit must count
    // cards as they are read, before merging.
    writeBook(card(first, QStringLiteral("TEL:111\r\n")).repeated(kMaxVCardEntries + 1));
    VCardBook::Status status = VCardBook::Status::Ok;
    // An empty list alone could also mean an empty book, so the status is what tells a refused
    // book from one without people.
    EXPECT_TRUE(manager->allABPeople(&status).isEmpty());
    EXPECT_EQ(status, VCardBook::Status::TooLarge);
    manager->syncServerWithABData();
    EXPECT_EQ(forms.size(), 1);
    EXPECT_TRUE(reports.contains(QStringLiteral("sync failed|address book too large")));
    EXPECT_EQ(manager->allCachedPeople().value_or(QList<ABPerson>()).size(), 2);

    // Nor does a book that went (a folder no longer there, a file that cannot be opened).
    ASSERT_TRUE(QFile::remove(manager->vCardPath()));
    manager->syncServerWithABData();
    EXPECT_EQ(forms.size(), 1);
    EXPECT_TRUE(reports.contains(QStringLiteral("sync failed|address book unreadable")));
    EXPECT_EQ(manager->allCachedPeople().value_or(QList<ABPerson>()).size(), 2);
}

// What versions 2.1, 3.0 and 4.0 write: quoted-printable values in a character set with soft line
// breaks, escaped separators, folded lines, and bytes no name holds.
TEST(VCards, ValuesAreDecodedAsEachVersionWritesThem) {
    const struct {
        const char* what;
        // The card with a NUL byte needs its length given, since a plain literal would end at that
        // byte: 13 for the version line, 3 for "FN:", 6 for the name's bytes and 2 for the line
        // end make 24. Its literal is split before "a" because "\x01a" would be read as one
        // escape.
        QByteArray card;
        // Where only N is given, the name is built as given name, then family name. The parts are
        // split before escapes are undone: "O\;Neil;Pat" is "O;Neil" and "Pat", which gives "Pat
        // O;Neil".
        QString name;
        // Empty for the cards without a TEL line.
        QString number;
    } cases[] = {
        {"2.1 quoted-printable UTF-8 with a soft line break",
         "VERSION:2.1\r\nFN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:=D0=98=D0=B2=D0=B0=D0=BD "
         "=D0=9F=D0=B5=\r\n"
         "=D1=82=D1=80=D0=BE=D0=B2\r\nTEL;CELL:+7 916\r\n",
         QStringLiteral("Иван Петров"), QStringLiteral("+7 916")},
        {"2.1 bare quoted-printable in windows-1251",
         "VERSION:2.1\r\nN;QUOTED-PRINTABLE;CHARSET=windows-1251:=CF=E5=F2=F0=EE=E2;=C8=E2=E0=ED;;;\r\n",
         QStringLiteral("Иван Петров"), QString()},
        {"3.0 escaped comma and semicolon", "VERSION:3.0\r\nFN:Petrov\\, Ivan\\; Jr.\r\n",
         QStringLiteral("Petrov, Ivan; Jr."), QString()},
        {"3.0 escaped semicolon inside a name part", "VERSION:3.0\r\nN:O\\;Neil;Pat;;;\r\n",
         QStringLiteral("Pat O;Neil"), QString()},
        {"4.0 folded with a tab, number as a URI",
         "VERSION:4.0\r\nFN:Ol\r\n\tga\r\nTEL;VALUE=uri;TYPE=\"voice,cell\":tel:+1-\r\n 555\r\n",
         QStringLiteral("Olga"), QStringLiteral("+1-555")},
        {"a NUL byte and control characters in the name",
         QByteArray("VERSION:3.0\r\nFN:Ol\0g\x01"
                    "a\r\n",
                    24),
         QStringLiteral("Olga"), QString()},
        {"bare LF line ends", "VERSION:3.0\nFN:Nina\nTEL:12\n", QStringLiteral("Nina"), QStringLiteral("12")},
    };
    for (const auto& c : cases) {
        // The begin line always ends in CRLF here, so the last case also mixes both kinds of line
        // end in one card.
        const QList<VCardEntry> entries = parseVCards("BEGIN:VCARD\r\n" + c.card + "END:VCARD\r\n");
        ASSERT_EQ(entries.size(), 1) << c.what;
        EXPECT_EQ(entries[0].name, c.name) << c.what;
        // value(0) gives an empty pair when there are no numbers, so those cases compare equal to
        // an empty string instead of reading past the list.
        EXPECT_EQ(entries[0].phones.value(0).second, c.number) << c.what;
    }
    // One person's numbers are read up to a limit.
    const QList<VCardEntry> many =
        parseVCards("BEGIN:VCARD\r\nFN:Many\r\n" + QByteArray("TEL:1\r\n").repeated(kMaxVCardValues + 50) +
                    "END:VCARD\r\n");
    ASSERT_EQ(many.size(), 1);
    // Fifty numbers over the limit are dropped, but the person is kept. Too many people are
    // treated differently: they refuse the whole book.
    EXPECT_EQ(many[0].phones.size(), kMaxVCardValues);
    // More people, or more bytes, than a book may hold: refused as too large, not read in part.
    const QByteArray one("BEGIN:VCARD\r\nFN:A\r\nTEL:1\r\nEND:VCARD\r\n");
    // A book of exactly the allowed number of cards is still accepted.
    EXPECT_EQ(parseVCardBook(one.repeated(kMaxVCardEntries)).entries.size(), kMaxVCardEntries);
    // The two limits are tried apart: the first book has one card too many, the second has a
    // single card followed by enough blanks to pass the byte limit.
    for (const QByteArray& large :
         {one.repeated(kMaxVCardEntries + 1), QByteArray(one + QByteArray(kMaxVCardBytes, ' '))}) {
        const VCardBook book = parseVCardBook(large);
        EXPECT_EQ(book.status, VCardBook::Status::TooLarge);
        EXPECT_TRUE(book.entries.isEmpty());
    }
}

TEST(VCards, EntriesNamesAndNumbers) {
    const QList<VCardEntry> entries =
        parseVCards("BEGIN:VCARD\r\nVERSION:2.1\r\nN:Petrov;Ivan;;;\r\nTEL;CELL:+7 916\r\n "
                    "000\r\nEMAIL:i@example.test\r\nEND:VCARD\r\n"
                    "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Olga\r\nTEL;VALUE=uri;TYPE=\"voice,home\":tel:+1-"
                    "555\r\nEND:VCARD\r\n"
                    "garbage outside\r\n");
    // The text after the last card makes no third entry.
    ASSERT_EQ(entries.size(), 2);
    // The first card has no FN, so its name is put together from N, given name first.
    EXPECT_EQ(entries[0].name, QStringLiteral("Ivan Petrov"));
    // The line break and the one blank after it only mark a fold, so "+7 916" and "000" join
    // without a space.
    EXPECT_EQ(entries[0].phones.first(),
              (std::pair<QString, QString>{QStringLiteral("cell"), QStringLiteral("+7 916000")}));
    EXPECT_EQ(entries[0].emails, QStringList{QStringLiteral("i@example.test")});
    EXPECT_EQ(entries[1].phones.first().second, QStringLiteral("+1-555"));
    // The wrapped form of a label is reduced to the word inside it, and a label that is not known
    // becomes "other".
    EXPECT_EQ(ABPerson::phoneTypeByKey(QStringLiteral("_$!<Home>!$_")), QStringLiteral("home"));
    EXPECT_EQ(ABPerson::phoneTypeByKey(QStringLiteral("fax")), QStringLiteral("other"));
}

// A person's picture is read when the card holds it inline, as each version writes it; an address is
// never fetched and a picture past the limit is left out.
TEST(VCards, InlinePicturesAreReadAndAddressesAreNot) {
    // Not a real image: the parser hands on the decoded bytes without checking that they form a
    // picture.
    const QByteArray bytes("\x89PNG-picture-bytes");
    const QByteArray b64 = bytes.toBase64();
    // Of the two blanks one belongs to the fold and the other is left inside the base64 text,
    // where it must not spoil the decoding.
    const QByteArray folded = b64.left(8) + "\r\n  " + b64.mid(8);
    const struct {
        const char* what;
        QByteArray photo;
        // Empty where the picture must be left out.
        QByteArray expected;
    } cases[] = {
        {"2.1 base64, folded", "PHOTO;ENCODING=BASE64;TYPE=PNG:" + folded + "\r\n", bytes},
        {"2.1 bare BASE64", "PHOTO;PNG;BASE64:" + b64 + "\r\n", bytes},
        {"3.0 b", "PHOTO;ENCODING=b;TYPE=PNG:" + b64 + "\r\n", bytes},
        {"4.0 data address", "PHOTO:data:image/png;base64," + b64 + "\r\n", bytes},
        {"an address to fetch", "PHOTO;VALUE=uri:https://example.test/p.png\r\n", {}},
        {"a data address without base64", "PHOTO:data:image/png,abc\r\n", {}},
        {"broken base64", "PHOTO;ENCODING=b:@@@@\r\n", {}},
        {"past the limit",
         "PHOTO;ENCODING=b:" + QByteArray(kMaxVCardPhotoBytes + 3, '\0').toBase64() + "\r\n",
         {}},
    };
    for (const auto& c : cases) {
        const QList<VCardEntry> entries =
            parseVCards("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Anna\r\n" + c.photo + "END:VCARD\r\n");
        // A picture that cannot be used costs only the picture; the person and the name must still
        // be there.
        ASSERT_EQ(entries.size(), 1) << c.what;
        EXPECT_EQ(entries[0].name, QStringLiteral("Anna")) << c.what;
        EXPECT_EQ(entries[0].photo, c.expected) << c.what;
    }
}

TEST_F(PhoneBook, APhoneContactsPictureComesFromItsOnePersonInTheBook) {
    QImage red(6, 4, QImage::Format_ARGB32);
    red.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    red.save(&buffer, "PNG");
    const QString photo =
        QStringLiteral("PHOTO;ENCODING=b;TYPE=PNG:%1\r\n").arg(QString::fromLatin1(png.toBase64()));
    // Of the two people named "Оля" only one has a picture. The name alone cannot tell which one
    // is meant, so neither picture may be used.
    writeBook(card(QStringLiteral("Анна"), photo) + card(QStringLiteral("Вера"), QString()) +
              card(QStringLiteral("Оля"), photo) + card(QStringLiteral("Оля"), QString()));
    platform::UserDefaults::standard().setValue(ABManager::kAddressBookFileKey,
                                                dir.filePath(QStringLiteral("book.vcf")));
    EXPECT_EQ(ABManager::personImage(QStringLiteral("Анна")).pixelColor(1, 1), QColor(Qt::red));
    // Without a picture, not in the book, or two people of that name: none.
    for (const char* name : {"Вера", "Нина", "Оля"})
        EXPECT_TRUE(ABManager::personImage(QString::fromUtf8(name)).isNull()) << name;
    // Off the main thread, answered on it.
    QImage later;
    // Plain variables are enough, because the callback runs on the main thread, the same one that
    // waits for it below.
    bool answered = false;
    QObject context;
    ABManager::personImageLater(QStringLiteral("Анна"), &context, [&](const QImage& image) {
        EXPECT_TRUE(platform::isMainThread());
        later = image;
        answered = true;
    });
    ASSERT_TRUE(tivra::test::waitUntil([&] { return answered; }));
    EXPECT_EQ(later.size(), QSize(6, 4));
    platform::UserDefaults::standard().setValue(ABManager::kAddressBookFileKey, QVariant());
}

// The sender the manager really uses, against a loopback server, on a thread of its own as in a sync.
TEST(PhoneBookSender, TheAnswerDecidesTheOutcomeAndALargeOneIsNotRead) {
    testnet::http::Server server;
    QString error;
    ASSERT_TRUE(server.listen(&error)) << error.toStdString();
    const QUrl url(server.origin() + QStringLiteral("/api/buddylist/updatePhoneContacts"));
    // Packed once here, so that the bytes the server receives can be compared with exactly these.
    const QByteArray body = uikit::data::gzipDeflate("f=json&yavsid=S1&&locale=ru-RU").value_or(QByteArray());
    // status(450, 3) gives {"response":{"statusCode":450,"statusDetailCode":3}}.
    const auto status = [](int code, int detail = 0) -> QByteArray {
        return QByteArray(R"({"response":{"statusCode":)") + QByteArray::number(code) +
               R"(,"statusDetailCode":)" + QByteArray::number(detail) + "}}";
    };
    struct Row {
        const char* what;
        testnet::Fault fault;
        QByteArray contentType;
        QByteArray answer;
        bool endless;
        ABManager::Outcome expected;
    };
    const QByteArray json = "application/json; charset=utf-8";
    // Valid JSON with status 200, so only its size can turn the expected result into a failure.
    const QByteArray large =
        R"({"response":{"statusCode":200,"pad":")" + QByteArray(200 * 1024, 'x') + "\"}}";
    // A status of 200 decides `done`, whatever the detail is. An answer with a wrong type, no body
    // or too many bytes gives 0 and 204, while one that is read but holds no status gives 0 and 0.
    // A missing type is accepted, and letter case in the type does not matter.
    const QList<Row> rows = {
        {"transport error",
         testnet::Fault::Cut,
         json,
         status(200),
         false,
         {0, int(QNetworkReply::RemoteHostClosedError), false}},
        {"not JSON", testnet::Fault::None, "text/html", status(200), false, {0, 204, false}},
        {"no type at all", testnet::Fault::None, "", status(200), false, {200, 0, true}},
        {"type in capitals", testnet::Fault::None, "Application/JSON", status(200), false, {200, 0, true}},
        {"empty body", testnet::Fault::None, json, "", false, {0, 204, false}},
        {"accepted", testnet::Fault::None, json, status(200), false, {200, 0, true}},
        {"accepted with a detail", testnet::Fault::None, json, status(200, 7), false, {200, 7, true}},
        {"refused", testnet::Fault::None, json, status(450, 3), false, {450, 3, false}},
        {"no status in it", testnet::Fault::None, json, "[1,2]", false, {0, 0, false}},
        {"too large", testnet::Fault::None, json, large, false, {0, 204, false}},
        // Read whole, its 64 MiB would be unparsable (0, 0): it is left at the bound instead.
        {"never ends", testnet::Fault::None, json, "{\"response\":", true, {0, 204, false}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // A fresh list for this row, so the count below covers this row's requests alone. The
        // handler refers to it and is replaced when the next row starts.
        QList<testnet::http::Request> seen;
        server.setFault(row.fault);
        server.setHandler([&](const testnet::http::Request& request, const testnet::http::Responder& out) {
            seen << request;
            testnet::http::Response response;
            response.contentType = row.contentType;
            response.body = row.answer;
            response.endless = row.endless;
            // 64LL << 20 is 67108864 bytes. The bound lets the answer end even for a client that
            // reads all of it, so such a client would show a wrong result instead of hanging.
            response.endlessBound = 64LL << 20;
            out.send(response);
        });
        std::atomic<bool> done{false};
        ABManager::Outcome outcome;
        std::unique_ptr<QThread> thread(QThread::create([&] {
            // The outcome is stored before `done` is set, and the test reads it only after the
            // thread has ended, so it needs no lock of its own.
            outcome = ABManager::postSynchronously(url, body);
            done = true;
        }));
        thread->start();
        ASSERT_TRUE(tivra::test::waitUntil([&] { return done.load(); }, 30000));
        thread->wait();
        EXPECT_EQ(outcome.status, row.expected.status);
        EXPECT_EQ(outcome.detail, row.expected.detail);
        EXPECT_EQ(outcome.done, row.expected.done);
        // With the connection cut the handler may not see a request, so only the other rows are
        // checked. Exactly one request also shows that a refused or unusable answer is not
        // followed by a second try.
        if (row.fault == testnet::Fault::None) {
            ASSERT_EQ(seen.size(), 1);
            EXPECT_EQ(seen.first().method, QByteArray("POST"));
            EXPECT_EQ(seen.first().header("content-type"), QByteArray("application/x-www-form-urlencoded"));
            EXPECT_EQ(seen.first().header("content-encoding"), QByteArray("gzip"));
            // The body must arrive byte for byte as it was packed, with the header above telling
            // the server that it is gzip.
            EXPECT_EQ(seen.first().body, body);
        }
    }
}
