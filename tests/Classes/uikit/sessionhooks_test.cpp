// The helpers that reach the web IM session and the app through the hooks they install: registration
// pages signed by the session, the owner's profile, the network check with its alert, and the memory
// figures.
#include "Classes/uikit/appearance/jeansstyle.h"
#include "Classes/uikit/utils/sessionhooks.h"
#include "Classes/uikit/utils/utils.h"
#include "Classes/uikit/web/promoscreens.h"
#include "platform/ui/alert.h"
#include "platform/ui/animation.h"
#include "platform/ui/navigationstack.h"
#include "platform/ui/window.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace uikit;
using namespace platform::ui;

namespace {

class FakeSession : public WebImSessionClient {
public:
    QVariantMap services;
    QVariantMap members;
    QVariantMap serviceDictionary() const override { return services; }
    QString signURL(const QString& url, const QVariantMap&, bool post) const override {
        return url + (post ? QStringLiteral("?post-signed") : QStringLiteral("?signed"));
    }
    QVariantMap memberDir() const override { return members; }
    QVariant buddyListManager() const override { return QStringLiteral("list"); }
    QString clientToWebWithDestUrl(const QString& destination) const override {
        return signsOn ? QStringLiteral("https://sso.example.test/login?dest=") + destination : QString();
    }
    bool signsOn = true;
};

class Hooks : public ::testing::Test {
protected:
    void SetUp() override {
        JeansStyle::install();
        session = std::make_shared<FakeSession>();
        SessionHooks::shared().session = session;
        SessionHooks::shared().webPage = [this](const QString& url, const QString& title, bool) {
            opened.append(url);
            titles.append(title);
            return new Screen;
        };
        window.setRootScreen(stack = new NavigationStack(new Screen));
        window.show();
    }
    void TearDown() override {
        SessionHooks::shared() = SessionHooks();
        if (ActionSheet* open = ActionSheet::active()) {
            open->dismiss(-1, false);
        }
        for (AlertView* alert : window.findChildren<AlertView*>()) {
            alert->dismiss(-1, false);
        }
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    void offerService(const QString& service, const QString& association) {
        session->services = {
            {QStringLiteral("servicePromo"),
             QVariantMap{{QStringLiteral("url"), QStringLiteral("https://promo.invalid")}}},
            {QStringLiteral("serviceURLs"),
             QVariantMap{
                 {service, QVariantMap{{QStringLiteral("urls"),
                                        QVariantMap{{QStringLiteral("association"), association}}}}}}}};
    }
    InstantAnimations instant;
    Window window;
    NavigationStack* stack = nullptr;
    std::shared_ptr<FakeSession> session;
    QStringList opened, titles;
};

} // namespace

TEST_F(Hooks, RegistrationPagesAreSignedByTheSessionAndPushed) {
    const QVariantMap info{{QStringLiteral("friendlyName"), QStringLiteral("StudiVZ")}};
    EXPECT_FALSE(WebPages::openVZRegistrationWEBPage(info, stack)) << "no promo address in the session yet";

    offerService(QStringLiteral("studivz"), QStringLiteral("https://vz.invalid/assoc"));
    ASSERT_TRUE(WebPages::openVZRegistrationWEBPage(info, stack));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_TRUE(opened.first().startsWith(QLatin1String("https://vz.invalid/assoc/geo/")));
    EXPECT_TRUE(opened.first().endsWith(QLatin1String("?signed")));
    EXPECT_EQ(titles.first(), QStringLiteral("StudiVZ"));
    EXPECT_EQ(stack->depth(), 2);
    EXPECT_TRUE(stack->top()->hidesTabBar());

    offerService(QStringLiteral("pelnovo"), QStringLiteral("https://p.invalid/"));
    ASSERT_TRUE(WebPages::openPelnovoRegistrationWEBPage(info, stack));
    EXPECT_EQ(opened.last(), QStringLiteral("https://p.invalid/ru-ru?signed")) << "the app speaks Russian";

    EXPECT_FALSE(WebPages::openGTalkRegistrationWEBPage(info, stack)) << "the session has no such service";
    EXPECT_FALSE(WebPages::openVZRegistrationWEBPage({}, stack));
    EXPECT_FALSE(WebPages::openVZRegistrationWEBPage(info, nullptr));
}

TEST_F(Hooks, OwnerProfileBuddyListAndNetworkComeThroughTheHooks) {
    EXPECT_FALSE(WebPages::getOwnerProfile().isValid());
    session->members = {
        {QStringLiteral("response"),
         QVariantMap{
             {QStringLiteral("data"),
              QVariantMap{{QStringLiteral("infoArray"),
                           QVariantList{QVariantMap{{QStringLiteral("profile"), QStringLiteral("me")}}}}}}}}};
    EXPECT_EQ(WebPages::getOwnerProfile(), QVariant(QStringLiteral("me")));
    EXPECT_EQ(WebPages::getBuddyList(), QVariant(QStringLiteral("list")));
    EXPECT_FALSE(WebPages::getActiveOwner().isValid());

    bool up = true;
    SessionHooks::shared().isNetworkUp = [&up] { return up; };
    EXPECT_TRUE(WebPages::isNetworkAliveWithErrorPopup());
    EXPECT_TRUE(window.findChildren<AlertView*>().isEmpty());
    up = false;
    EXPECT_FALSE(WebPages::isNetworkAliveWithErrorPopup());
    EXPECT_EQ(window.findChildren<AlertView*>().size(), 1) << "the no-connection alert";
    EXPECT_FALSE(WebPages::openAppleStoreRateAppView()) << "no store page configured";
}

// A page screen opens its page through the session's sign-on link unless told not to, or when the
// session has none to give; the address asked for is the one it names.
TEST_F(Hooks, APageScreenSignsOnThroughTheSessionWhenAsked) {
    const QUrl page(QStringLiteral("https://example.test/promo"));
    const struct {
        bool autoSignOn;
        bool sessionSignsOn;
        bool signedOn;
    } cases[] = {{true, true, true}, {false, true, false}, {true, false, false}};
    for (const auto& c : cases) {
        session->signsOn = c.sessionSignsOn;
        PromoViewController screen;
        screen.autoClientToWebWithDestUrl = c.autoSignOn;
        screen.setTitleString(QStringLiteral("Промо"));
        screen.setPageUrl(page);
        EXPECT_EQ(screen.url().host() == QLatin1String("sso.example.test"), c.signedOn)
            << c.autoSignOn << c.sessionSignsOn << screen.url().toString().toStdString();
        EXPECT_EQ(screen.destination(), page);
        EXPECT_EQ(screen.title(), QStringLiteral("Промо"));
    }
}

TEST(UtilsReplies, RequestStatusAndMemoryFigures) {
    EXPECT_FALSE(Utils::prepareErrorData(200, 0).has_value());
    const auto error = Utils::prepareErrorData(401, 7);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->value(QStringLiteral("statusCode")).toInt(), 401);
    EXPECT_EQ(error->value(QStringLiteral("statusDetailCode")).toInt(), 7);

    QTemporaryDir dir;
    QFile meminfo(dir.filePath(QStringLiteral("meminfo")));
    ASSERT_TRUE(meminfo.open(QIODevice::WriteOnly));
    meminfo.write("MemTotal:        8192000 kB\nMemAvailable:    2048000 kB\nActive:   1024000 kB\n");
    meminfo.close();
    const MemoryFigures f = memoryFigures(meminfo.fileName());
    EXPECT_DOUBLE_EQ(f.physical, 8000);
    EXPECT_DOUBLE_EQ(f.available, 2000);
    EXPECT_TRUE(memoryStats(f).startsWith(QLatin1String("Total: 768000 (3000.00MB)\nAvailable: 512000")));
    EXPECT_DOUBLE_EQ(memoryFigures(dir.filePath(QStringLiteral("none"))).available, 2147483647);
    EXPECT_FALSE(canCall(QStringLiteral("Linux desktop")));
}
