// A message text on screen: literal text, an emoticon picture and a link; a click on the link routes it.
#include "Classes/uikit/appearance/jeansstyle.h"
#include "Classes/uikit/cells/cells.h"
#include "Classes/uikit/cells/messagetextview.h"
#include "Classes/uikit/links/desktoplinkenvironment.h"
#include "Classes/uikit/web/promoscreens.h"
#include "Classes/uikit/web/webviewcontroller.h"
#include "platform/foundation/notificationcenter.h"
#include "platform/ui/alert.h"
#include "platform/ui/animation.h"
#include "platform/ui/navigationstack.h"
#include "platform/ui/window.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <gtest/gtest.h>

using namespace uikit;
using namespace platform::ui;

namespace {

// Finds a point over the link `href` in the view.
std::optional<QPoint> pointOnLink(const MessageTextView& view, const QString& href) {
    // Every second pixel is enough to meet a line of text. The view must have its final size
    // before this, because the loops stop at its width and height.
    for (int y = 1; y < view.height(); y += 2) {
        for (int x = 1; x < view.width(); x += 2) {
            if (view.linkAt(QPoint(x, y)) == href) {
                return QPoint(x, y);
            }
        }
    }
    // Callers assert on this before they click, so a link that was not drawn fails there.
    return std::nullopt;
}

// Shows a window with a navigation stack as its root and installs the desktop environment with its
// outside opener replaced. A page opened in the app therefore shows up as a new screen on the
// stack, and a link sent outside as an entry in the list.
class MessageLinks : public ::testing::Test {
protected:
    void SetUp() override {
        JeansStyle::install();
        window = std::make_unique<Window>();
        // The stack starts with this one screen, so a size of 2 in the tests means that one page
        // was opened.
        stack = new NavigationStack(new Screen);
        window->setRootScreen(stack);
        window->show();
        env = std::make_shared<DesktopLinkEnvironment>();
        env->desktopOpener = [this](const QUrl& url) { opened.append(url.toString()); };
        URLDisptacher::sharedDispatcher().setEnvironment(env);
    }
    // The opener holds a pointer to this fixture, so the shared dispatcher must let go of it
    // before the fixture is destroyed.
    void TearDown() override { URLDisptacher::sharedDispatcher().setEnvironment(nullptr); }

    // Declared before the window and so destroyed after it, which keeps animations instant while
    // the window is torn down.
    InstantAnimations instant;
    std::unique_ptr<Window> window;
    NavigationStack* stack = nullptr;
    std::shared_ptr<DesktopLinkEnvironment> env;
    QStringList opened;
};

} // namespace

TEST_F(MessageLinks, ShowsTextEmoticonAndLinkAndOpensTheLinkInTheApp) {
    MessageTextView view(window.get());
    view.setMessageText(QStringLiteral("a < b :-) www.example.com."));
    // The height follows from the text at this width; the search for the link needs the view laid
    // out at that size.
    view.resize(320, view.heightForWidth(320));
    view.show();
    // The literal text stands, the emoticon is a picture (one object character), the full stop is text.
    EXPECT_EQ(view.toPlainText(), QStringLiteral("a < b \uFFFC www.example.com."));
    EXPECT_TRUE(view.xhtml().contains(QLatin1String("<img src=\"bundle://smile_big.png\"")));
    EXPECT_FALSE(StyledText::bundleImage(QStringLiteral("smile_big")).isNull());

    const auto point = pointOnLink(view, QStringLiteral("http://www.example.com"));
    ASSERT_TRUE(point.has_value());
    QTest::mouseClick(&view, Qt::LeftButton, {}, *point);
    // Stops here if nothing was pushed, since the next lines look into the top screen.
    ASSERT_EQ(stack->screens().size(), 2);
    auto* page = qobject_cast<WebViewController*>(stack->top());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->url(), QUrl(QStringLiteral("http://www.example.com")));
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(MessageLinks, PhoneLinksAskFirstAndFileLinksOpenNothing) {
    URLDisptacher::sharedDispatcher().dispatch(QStringLiteral("tel:+79161234567"));
    const auto alerts = window->findChildren<AlertView*>();
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts[0]->title(), QStringLiteral("+79161234567"));
    EXPECT_TRUE(opened.isEmpty());
    // Button 1 is the one that agrees: the link goes out after this click and not before.
    alerts[0]->button(1)->click();
    EXPECT_EQ(opened, QStringList{QStringLiteral("tel:+79161234567")});

    URLDisptacher::sharedDispatcher().dispatch(QStringLiteral("file:///etc/passwd"));
    // The count is still the one from the call, and no page was pushed either.
    EXPECT_EQ(opened.size(), 1);
    EXPECT_EQ(stack->screens().size(), 1);
}

TEST(WebViewController, SignsOnlyOwnPagesAndCutsLongTitles) {
    WebViewController page;
    page.setOwnWebDomains({QStringLiteral("korvel.invalid")});
    page.setSignOnLink([](const QString& dest) {
        return std::optional<QUrl>(QUrl(QStringLiteral("https://sso.korvel.invalid/go?to=") + dest));
    });
    // The page's own host belongs to the listed domain, so the request is replaced by the one the
    // link function builds.
    EXPECT_EQ(page.updateRequestWithSNSRedirect(QUrl(QStringLiteral("https://mail.korvel.invalid/"))).host(),
              QStringLiteral("sso.korvel.invalid"));
    EXPECT_EQ(page.updateRequestWithSNSRedirect(QUrl(QStringLiteral("https://example.com/"))),
              QUrl(QStringLiteral("https://example.com/")));
    // The host is an own one here too, but the login page is left as it is and not sent through
    // sign-on.
    EXPECT_EQ(page.updateRequestWithSNSRedirect(
                      QUrl(QStringLiteral("https://a.korvel.invalid/_cqr/login/login.psp")))
                  .host(),
              QStringLiteral("a.korvel.invalid"));
    page.setDestination(QUrl(QStringLiteral("https://example.com/") + QString(200, u'x')));
    // The address has 20 + 200 = 220 characters; the title keeps 128 and adds three dots.
    EXPECT_EQ(page.actionTitle().size(), 128 + 3);
    EXPECT_TRUE(page.actionTitle().endsWith(QLatin1String("...")));
}

TEST(WebViewController, ContactInformationPagesTakeOnlyTheirContactsAnswer) {
    MoreBuddyInfoViewController page;
    QStringList asked;
    page.requestBuddyInfo = [&](const QString& id) { asked.append(id); };
    page.setBuddy({{QStringLiteral("yavId"), QStringLiteral("42")},
                   {QStringLiteral("displayName"), QStringLiteral("Иван")}});
    // Setting the contact asks for the information at once, by its id.
    EXPECT_EQ(asked, QStringList{QStringLiteral("42")});
    EXPECT_EQ(page.title(), QStringLiteral("Иван"));
    page.hostBuddyInfoArrived(QStringLiteral("7"), QStringLiteral("<p>чужое</p>"));
    // The answer for contact 7 is dropped while the page shows 42, so a late reply cannot fill the
    // wrong page.
    EXPECT_TRUE(page.html().isNull());
    page.hostBuddyInfoArrived(QStringLiteral("42"), QStringLiteral("<p>о себе</p>"));
    EXPECT_TRUE(page.html().startsWith(QLatin1String("<html><head><meta name=\"viewport\"")));
    // Text that brings its own viewport tag, in whatever case, is not wrapped a second time.
    EXPECT_EQ(MoreBuddyInfoViewController::wrappedHtml(QStringLiteral("<META name=viewport>x")),
              QStringLiteral("<META name=viewport>x"));
    MoreBuddyInfoViewController service;
    service.requestBuddyInfo = [&](const QString& id) { asked.append(id); };
    service.setBuddy(
        {{QStringLiteral("yavId"), QStringLiteral("1")}, {QStringLiteral("service"), QStringLiteral("icq")}});
    // Still the one request from the first page: a contact with this service is not asked about.
    EXPECT_EQ(asked.size(), 1);
}

TEST_F(MessageLinks, ALinkInAMessageRowIsRoutedAndIsNoTouchOnTheRow) {
    int touches = 0;
    QObject context;
    platform::NotificationCenter::instance().observe(
        QString::fromLatin1(MessageCell::kSingleTouchNotification), &context,
        [&](const auto&) { ++touches; });
    auto* cell = new MessageCell(window->rootScreen());
    cell->setMessageText(QStringLiteral("www.example.com"));
    cell->resize(320, cell->heightForWidth(320));
    cell->show();
    // Lets pending layout run, so that the text view has its place before its points are searched.
    QApplication::processEvents();
    const auto point = pointOnLink(*cell->textView(), QStringLiteral("http://www.example.com"));
    ASSERT_TRUE(point.has_value());
    QTest::mouseClick(cell->textView(), Qt::LeftButton, {}, *point);
    EXPECT_EQ(stack->screens().size(), 2) << "the link opened";
    EXPECT_EQ(touches, 0);
    // A click on the row beside the link is counted, which proves that the zero above is not due
    // to a deaf observer.
    QTest::mouseClick(cell, Qt::LeftButton, {}, QPoint(300, 4));
    EXPECT_EQ(touches, 1);
}
