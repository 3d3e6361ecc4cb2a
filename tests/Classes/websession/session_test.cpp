/*
 * Checks the session, its requests, the list of server locations and the small data models without
 * a network or the user's own files. Requests either stay unsent or are played by a starter
 * function that feeds them an answer, and files go to a temporary folder. Notices are counted by
 * an observer that lives only as long as the action being watched. The default session, the
 * request starter, the data folder and the photo server address are shared by the whole process,
 * so the tests that replace them set them back or clear them when done.
 */
#include "Classes/websession/plainmodels.h"
#include "Classes/websession/serverlocations.h"
#include "Classes/websession/vavrequest.h"
#include "Classes/websession/vavsession.h"
#include "platform/foundation/appfolders.h"
#include "platform/foundation/networkstate.h"
#include "platform/foundation/notificationcenter.h"
#include "platform/foundation/userdefaults.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Points the app's folders and standard defaults at a temporary directory while it lives. Declare
// it before the objects that use the folder, so that it is destroyed after them.
class Folder {
public:
    Folder() {
        platform::AppFolders::setDataDir(dir.path());
        platform::AppFolders::ensureFolders();
        // Reset once the new folders are in place, so that defaults read earlier from another
        // folder do not carry over.
        platform::UserDefaults::resetStandard();
    }
    // The members are destroyed after this body, so by the time the directory is deleted the app's
    // folders no longer point at it.
    ~Folder() {
        platform::UserDefaults::resetStandard();
        platform::AppFolders::setDataDir(QString());
    }
    QTemporaryDir dir;
};

// Counts the notices of one name posted while the action runs. The observer is tied to `context`,
// which is destroyed before `count`, so the captured reference does not outlive its variable. A
// notice delivered in a later turn of the event loop would not be counted.
int countPosts(const QString& name, const std::function<void()>& action) {
    int count = 0;
    QObject context;
    platform::NotificationCenter::instance().observe(name, &context,
                                                     [&](const platform::Notification&) { ++count; });
    action();
    return count;
}

} // namespace

// Takes one session through a repeated state, a fetch without an address, a fetch with one and a
// suppressed change; each step builds on the state left by the one before.
TEST(VavSessionTest, StatesPostTheirChangeAndStartOrFetchAsTheyShould) {
    VavSession session;
    EXPECT_EQ(countPosts(kVavConnectionChangedNotification,
                         [&] {
                             session.setConnectionState(4);
                             // This repeats the state already set, so the two calls together post
                             // one notice.
                             session.setConnectionState(4);
                         }),
              1);
    session.setConnectionState(3);
    EXPECT_EQ(session.connectionState(), 2); // no fetch URL: a new session is started
    EXPECT_EQ(session.sessionStartCount(), 1);
    session.setFetchUrlForTesting(QStringLiteral("http://api.test/fetch"));
    // The same request for state 3 is now kept, because there is an address to fetch from, and it
    // counts as a fetch.
    session.setConnectionState(3);
    EXPECT_EQ(session.connectionState(), 3);
    EXPECT_EQ(session.fetchCount(), 1);
    session.setSuppressStateChanges(true);
    // While changes are suppressed the old state 3 stays in place, and the session reports that it
    // is reconnecting.
    session.setConnectionState(0);
    EXPECT_EQ(session.connectionState(), 3);
    EXPECT_TRUE(session.isReconnecting());

    EXPECT_FALSE(VavSession::statusForOnlineState(9));
    EXPECT_EQ(VavSession::statusForOnlineState(8)->title, QStringLiteral("Offline"));
    // The title does not echo the text passed in: code 0 gives Online even with "unknown" beside
    // it.
    EXPECT_EQ(VavSession::statusWithCode(0, QStringLiteral("unknown")).title, QStringLiteral("Online"));
    session.setUserName(QStringLiteral("me"));
    EXPECT_EQ(session.displayName(), QStringLiteral("me"));
}

TEST(VavSessionTest, TheDefaultSessionIsAnnouncedOnlyWhenItChanges) {
    auto first = std::make_shared<VavSession>();
    // The first call changes the default session and posts once; the second sets the same session
    // again and posts nothing.
    EXPECT_EQ(countPosts(kVavSessionDidChangeNotification, [&] { VavSession::setDefaultSession(first); }), 1);
    EXPECT_EQ(countPosts(kVavSessionDidChangeNotification, [&] { VavSession::setDefaultSession(first); }), 0);
    EXPECT_EQ(VavSession::defaultSession(), first.get());

    // The replaced session outlives both notices and the turn in which they were posted: their
    // observers may read it through the address they carry.
    std::weak_ptr<VavSession> replaced = first;
    // Only the weak pointer is left in the test, so its expiry shows when the session class itself
    // lets go.
    first.reset();
    QString readInNotice;
    QObject context;
    platform::NotificationCenter::instance().observe(
        kVavSessionDidChangeNotification, &context, [&readInNotice](const platform::Notification& n) {
            // The notice carries a bare address, which must be cast back and does not keep the
            // session alive by itself.
            auto* old =
                static_cast<VavSession*>(n.userInfo.value(QStringLiteral("oldVavSession")).value<void*>());
            // The word "gone" would mean a notice with a null address, while an empty string would
            // mean that no notice came at all.
            readInNotice = old ? old->devID() : QStringLiteral("gone");
        });
    replaced.lock()->setDevID(QStringLiteral("first"));
    VavSession::setDefaultSession(std::make_shared<VavSession>());
    EXPECT_EQ(readInNotice, QStringLiteral("first"));
    // The old session is still there after the call returns and is released by the next turn of
    // the event loop: the release is put off, not skipped.
    EXPECT_FALSE(replaced.expired());
    QCoreApplication::processEvents();
    EXPECT_TRUE(replaced.expired());
    VavSession::setDefaultSession(nullptr);
}

TEST(VavSessionTest, PerUserFolderAndFiles) {
    Folder folder;
    VavSession session;
    // With no identity set yet, the session uses the common documents folder.
    EXPECT_EQ(session.appDataDir(), platform::AppFolders::documents());
    session.selfBuddyInfo().insert(QStringLiteral("yavId"), QStringLiteral("ann@uvo.test"));
    const QString dir = session.appDataDir();
    EXPECT_TRUE(dir.endsWith(QStringLiteral("/ann@uvo.test")));
    EXPECT_EQ(session.appDataDir(), dir);
    // Used as a folder name, this id would lead out of the documents folder. The session answers
    // with an empty path instead.
    session.selfBuddyInfo().insert(QStringLiteral("yavId"), QStringLiteral("../x"));
    EXPECT_TRUE(session.appDataDir().isEmpty());
    session.setUserName(QStringLiteral("ann"));
    // Nothing has been saved yet, and that gives an empty optional rather than an empty
    // dictionary, so callers can tell the two apart.
    EXPECT_FALSE(session.loadDictionary(QStringLiteral("plist")));
    ASSERT_TRUE(session.saveDictionary({{QStringLiteral("a"), 1}}, QStringLiteral("plist")));
    EXPECT_EQ(session.loadDictionary(QStringLiteral("plist"))->value(QStringLiteral("a")).toInt(), 1);
    // Arrays the same way; a file holding a dictionary is no array.
    EXPECT_FALSE(session.loadArray(QStringLiteral("list")));
    ASSERT_TRUE(session.saveArray({QStringLiteral("x"), 2, QVariantMap{{QStringLiteral("b"), true}}},
                                  QStringLiteral("list")));
    const std::optional<QVariantList> list = session.loadArray(QStringLiteral("list"));
    ASSERT_TRUE(list);
    // Text, a number and a nested dictionary go in together, to show that a mixed array keeps its
    // items and their order.
    EXPECT_EQ(list->size(), 3);
    EXPECT_EQ(list->at(0).toString(), QStringLiteral("x"));
    EXPECT_TRUE(list->at(2).toMap().value(QStringLiteral("b")).toBool());
    // The file exists but was saved as a dictionary above, so reading it as an array gives the
    // same empty result as a missing file.
    EXPECT_FALSE(session.loadArray(QStringLiteral("plist")));
}

TEST(VavSessionTest, TheDemoStateNamesTheUserAndGivesTheSessionItsOwnIdAndFetchAddress) {
    Folder folder;
    VavSession session;
    ASSERT_TRUE(session.loadDemoState());
    EXPECT_EQ(session.userName(), QStringLiteral("demo@uvo.example.test"));
    // The demo state brings fixed words, not a real session id or fetch address.
    EXPECT_EQ(session.sessionId(), QStringLiteral("sessionIdDemo"));
    EXPECT_EQ(session.fetchUrl(), QStringLiteral("refetchUrl"));
    EXPECT_EQ(session.statusMessage(), QStringLiteral("Пробую Tivra"));
    EXPECT_EQ(session.selfBuddyInfo().value(QStringLiteral("friendly")).toString(), QStringLiteral("Демо"));
    EXPECT_EQ(session.archive().value(QStringLiteral("vavRequestId")).toInt(), 1);
    EXPECT_EQ(session.archive().value(QStringLiteral("lastAwayMessage")).toString(),
              QStringLiteral("Скоро вернусь"));
    EXPECT_TRUE(session.buddyList().isEmpty()); // the list is the server's alone

    // A file that holds no dictionary changes nothing.
    VavSession other;
    // The name is set beforehand, so that a session left alone can be told from one that was
    // emptied by a failed load.
    other.setUserName(QStringLiteral("ann"));
    // The first text is no property list at all; the second is a well-formed one with an array at
    // its top. Both have to be refused alike.
    for (const QByteArray& bytes :
         {QByteArray("not a list"), QByteArray("<plist version=\"1.0\"><array/></plist>")}) {
        QFile file(folder.dir.filePath(QStringLiteral("demo.plist")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        // Closed before loading, so that the buffered bytes have reached the file.
        file.close();
        EXPECT_FALSE(other.loadDemoState(file.fileName()));
        EXPECT_EQ(other.userName(), QStringLiteral("ann"));
        EXPECT_TRUE(other.sessionId().isEmpty());
    }
    EXPECT_FALSE(other.loadDemoState(folder.dir.filePath(QStringLiteral("missing.plist"))));
}

TEST(VavRequestTest, StartingSendsNothingAndPlayedAnswersAreHandled) {
    VavRequest idle;
    bool called = false;
    idle.setCompletion([&](VavRequest*, const std::optional<VavRequestError>&) { called = true; });
    // No starter is installed here, so the request posts no start notice, stays unfinished and
    // does not call its completion.
    EXPECT_EQ(countPosts(kVavRequestDidStartNotification,
                         [&] { idle.requestURL(QUrl(QStringLiteral("http://h/x"))); }),
              0);
    EXPECT_FALSE(idle.isFinished());
    EXPECT_FALSE(called);

    // The starter plays response, data and finish in the order of a real load, all within
    // requestURL(), so the result can be checked on the next line.
    VavRequest::setStarterForTesting([](VavRequest* request) {
        request->didReceiveResponse(200, {{"Content-Type", "text/plain"}});
        // The body is JSON although the header says plain text; jsonObject() parses it all the
        // same.
        request->didReceiveData(R"({"response":{"statusCode":200}})");
        request->didFinishLoading();
    });
    VavRequest played;
    QVariant json;
    played.setCompletion([&](VavRequest* r, const std::optional<VavRequestError>& error) {
        EXPECT_FALSE(error);
        json = r->jsonObject();
    });
    played.requestURL(QUrl(QStringLiteral("http://h/x?f=json&a=secret")));
    EXPECT_TRUE(played.isFinished());
    EXPECT_EQ(
        json.toMap().value(QStringLiteral("response")).toMap().value(QStringLiteral("statusCode")).toInt(),
        200);
    // The query value given for `a` must not appear in the request's description.
    EXPECT_FALSE(played.description().contains(QStringLiteral("secret")));
    // The 302 is followed and its target becomes the request's address. The 301 after it is
    // refused and changes nothing, so the address remains the one ending in y.
    EXPECT_TRUE(played.willSendRequest(302, QUrl(QStringLiteral("http://h/y"))));
    EXPECT_FALSE(played.willSendRequest(301, QUrl(QStringLiteral("http://h/z"))));
    EXPECT_EQ(played.requestURL(), QUrl(QStringLiteral("http://h/y")));
    // The starter is static, so it is removed before other tests make requests.
    VavRequest::setStarterForTesting(nullptr);
}

namespace {
// A server list file in the folder, holding `text`.
QString serverList(const Folder& folder, const QByteArray& text) {
    // The file name is fixed, so a second call for the same folder replaces the first list. The
    // file is flushed and closed when it goes out of scope, before a manager reads the returned
    // path.
    const QString path = folder.dir.filePath(QStringLiteral("servers.json"));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
    return path;
}
} // namespace

TEST(ServerLocations, ALocationReplacesTheKeyAndPagesAndFallsBackToItsDefault) {
    Folder folder;
    // Main has a key and a sign-in page; Other has neither but brings two addresses of its own.
    // Going from one to the other shows both what is replaced and what is cleared.
    const QString path = serverList(folder, R"({"default_location":"Main","locations":[
        {"location_name":"Main","vav_dev_key":"K1","sns_auth_url":"http://sn/"},
        {"location_name":"Other","moodline_settings_url":"http://m/settings","moodline_photo_api_url":"http://p/"}]})");
    YAVServerManager servers(path);
    // This address is static in the session class and applying a location overwrites it, so it is
    // kept here and put back below.
    const QString photoServer = VavSession::moodlinePhotoApiServer();
    VavEndpoints endpoints = VavEndpoints::fromConfig();
    EXPECT_EQ(endpoints.devKey, QStringLiteral("Rw7kTq2ZxLm4HvNe"));
    // A name that is not in the list falls back to the list's own default, Main.
    servers.setDefaultLocation(QStringLiteral("nowhere"));
    EXPECT_EQ(servers.defaultLocation(), QStringLiteral("Main"));
    servers.applyDefaultLocation(endpoints);
    EXPECT_EQ(endpoints.devKey, QStringLiteral("K1"));
    // Written in lower case on purpose: it still selects the location named Other.
    servers.setDefaultLocation(QStringLiteral("other"));
    servers.applyDefaultLocation(endpoints);
    EXPECT_EQ(endpoints.devKey,
              endpoints.builtInDevKey); // a location without a key restores the built-in one
    EXPECT_TRUE(endpoints.screenNameAuthURL.isEmpty());
    EXPECT_EQ(endpoints.moodlineSettingsURL, QStringLiteral("http://m/settings"));
    EXPECT_EQ(VavSession::moodlinePhotoApiServer(), QStringLiteral("http://p/")); // the session's own value
    VavSession::setMoodlinePhotoAPIServer(photoServer);
    // The braces matter: with round brackets this line would declare a function instead of making
    // a manager with an empty path.
    YAVServerManager none{QString()};
    EXPECT_FALSE(none.optionalServersAvailable());
}

TEST(ServerLocations, TheListIsReadFromItsFileAndNamesItsLocationsInOrder) {
    Folder folder;
    const QString path = serverList(folder, R"({"default_location":"Main","locations":[
        {"location_name":"Main"},{"location_name":"Test Lab"},{"api_base_url":"http://nameless/"}]})");
    const YAVServerManager servers(path);
    EXPECT_EQ(servers.path(), path);
    EXPECT_EQ(servers.load().value(QStringLiteral("default_location")).toString(), QStringLiteral("Main"));
    const QVariantList locations = servers.getLocationArray();
    // The location without a name keeps its place as an empty string, so the positions of names
    // and locations still match.
    EXPECT_EQ(YAVServerManager::locationArrayOfNames(locations),
              (QStringList{QStringLiteral("Main"), QStringLiteral("Test Lab"), QString()}));
    // Names are compared whole and without regard to case: "test lab" finds Test Lab, but "Lab"
    // alone does not.
    EXPECT_TRUE(YAVServerManager::locationExistsWithName(locations, QStringLiteral("test lab")));
    EXPECT_FALSE(YAVServerManager::locationExistsWithName(locations, QStringLiteral("Lab")));
    EXPECT_FALSE(YAVServerManager::locationExistsWithName(locations, QString())); // not the nameless one
    EXPECT_FALSE(YAVServerManager::locationExistsWithName({}, QStringLiteral("Main")));

    // A missing file has no path and nothing to load; a file holding no dictionary loads as nothing.
    const YAVServerManager missing(folder.dir.filePath(QStringLiteral("absent.json")));
    EXPECT_TRUE(missing.path().isEmpty());
    EXPECT_TRUE(missing.load().isEmpty());
    EXPECT_FALSE(missing.optionalServersAvailable());
    EXPECT_TRUE(missing.defaultLocation().isEmpty());
    // The path exists but is a directory, and it is treated like a missing file.
    const YAVServerManager folderOnly(folder.dir.path());
    EXPECT_TRUE(folderOnly.path().isEmpty());
    EXPECT_TRUE(YAVServerManager(serverList(folder, "[1, 2]")).load().isEmpty());
}

TEST(PlainModels, ActionInfosAndBuddies) {
    // The whole map is compared, so this also shows that no count is included when none is given.
    EXPECT_EQ(*vavreporting::actionInfoClick(QStringLiteral("b")),
              (QVariantMap{{QStringLiteral("type"), QStringLiteral("click")},
                           {QStringLiteral("id"), QStringLiteral("b")}}));
    EXPECT_EQ(vavreporting::actionInfoClick(QStringLiteral("b"), 3)->value(QStringLiteral("count")).toUInt(),
              3u);
    // An empty id gives no action info at all, not one with a blank id.
    EXPECT_FALSE(vavreporting::actionInfo(QStringLiteral("click"), QString()));
    IMBuddy buddy;
    buddy.setIdent(QStringLiteral("x"));
    // Setting the id fills a nickname that is still empty. Once a nickname has been given, the
    // later change of id to y leaves it alone.
    EXPECT_EQ(buddy.nickname(), QStringLiteral("x"));
    buddy.setNickname(QStringLiteral("nick"));
    buddy.setIdent(QStringLiteral("y"));
    EXPECT_EQ(buddy.nickname(), QStringLiteral("nick"));
    // The number 1 is passed over as it is no dictionary. Both dictionaries have k equal to 2, and
    // the size tells which came back: 1 for the first, where the second would give 2.
    EXPECT_EQ(
        vavreporting::dictionaryWithKey({1, QVariantMap{{QStringLiteral("k"), 2}},
                                         QVariantMap{{QStringLiteral("k"), 2}, {QStringLiteral("n"), 1}}},
                                        QStringLiteral("k"), 2)
            ->size(),
        1);
}

TEST(PlainModels, GroupsBuddiesAndLookupsByKeyPath) {
    auto group = std::make_shared<IMGroup>(QStringLiteral("Friends"));
    EXPECT_EQ(group->title, QStringLiteral("Friends"));
    EXPECT_TRUE(group->buddies.isEmpty());
    auto buddy = std::make_shared<IMBuddy>(QStringLiteral("ann"));
    EXPECT_TRUE(buddy->nickname().isEmpty()); // only a later id fills an empty nickname
    buddy->group = group;
    buddy->status = VavSession::statusWithCode(1, QStringLiteral("online"));
    group->buddies.append(buddy);
    {
        auto session = std::make_unique<VavSession>();
        // The inner block ends the session's life while the buddy lives on; the buddy's pointer
        // must then read as null and not dangle.
        buddy->session = session.get();
        EXPECT_EQ(buddy->session, session.get());
    }
    EXPECT_EQ(buddy->session, nullptr); // the session is not the buddy's to keep
    // The group holds its buddies strongly, but a buddy refers to its group weakly. Dropping the
    // last outside reference therefore frees the group, with no ring to keep it alive.
    group.reset();
    EXPECT_TRUE(buddy->group.expired());

    const QVariantMap first{{QStringLiteral("update"), QVariantMap{{QStringLiteral("id"), 7}}},
                            {QStringLiteral("n"), 1}};
    const QVariantMap second{{QStringLiteral("update"), QVariantMap{{QStringLiteral("id"), 7}}},
                             {QStringLiteral("n"), 2}};
    // The early items each miss in their own way: no dictionary, no level below `update`, another
    // id. The last two both match 7 and differ in n, so the result shows that the first match
    // wins.
    const QVariantList list{QStringLiteral("not a dictionary"),
                            QVariantMap{{QStringLiteral("update"), QStringLiteral("7")}}, // no level below
                            QVariantMap{{QStringLiteral("update"), QVariantMap{{QStringLiteral("id"), 8}}}},
                            first, second};
    EXPECT_EQ(vavreporting::dictionaryWithKeyPath(list, QStringLiteral("update.id"), 7), first);
    EXPECT_FALSE(vavreporting::dictionaryWithKeyPath(list, QStringLiteral("update.id"), 9));
    // An invalid value is searched for here and in the next check. A missing key must not count as
    // equal to it, or every dictionary without the key would match.
    EXPECT_FALSE(vavreporting::dictionaryWithKeyPath(list, QStringLiteral("update.missing"), QVariant()));
    EXPECT_FALSE(vavreporting::dictionaryWithKey(list, QStringLiteral("missing"), QVariant()));

    const ReachabilityNotifyData change(&platform::NetworkState::instance(), 2);
    EXPECT_EQ(change.reachability(), &platform::NetworkState::instance());
    EXPECT_EQ(change.networkStatus(), 2);
}
