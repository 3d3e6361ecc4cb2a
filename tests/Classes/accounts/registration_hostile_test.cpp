// The sign-up client against a hostile server in place of the sign-up service: captchas that are no
// pictures or claim huge sizes, captchas without end, and answers that name their status twice.
#include "Classes/accounts/loginmanager.h"
#include "Classes/accounts/registration/kvimregister.h"
#include "Classes/accounts/registration/registermanager.h"
#include "Classes/uikit/strings/localization.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/config.h"
#include "platform/ui/alert.h"
#include "platform/ui/navigationstack.h"
#include "testnet/hostile/hostileserver.h"
#include "tests/Classes/accounts/support/signinfixture.h"
#include "tests/support/testsupport.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QThread>
#include <gtest/gtest.h>

using accounts::RegisterManager;
using testnet::hostile::HostileServer;
using tivra::test::waitUntil;

namespace {

// The sign-up form's identifiers, with the captcha at `link`.
HostileServer::Answer formAnswer(const QString& link) {
    // The link is pasted into an XML attribute unescaped, so it must hold no quote, ampersand or
    // angle bracket. "picture.png" is relative: beside /cgi-bin/signup it resolves to
    // /cgi-bin/picture.png, the path that captcha() answers.
    return {HostileServer::Mode::Body, 200, "text/xml",
            QStringLiteral("<r><param name=\"ID\" value=\"41\"/><param name=\"security_image_id\" "
                           "value=\"7\"/><param name=\"security_image_link\" value=\"%1\"/></r>")
                .arg(link)
                .toUtf8()};
}

class HostileSignUpTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The server has to listen first, since its origin goes into the configuration below.
        ASSERT_TRUE(server.listen());
        // A single arg() fills both %1 marks, so the sign-up and the webmail address point to the
        // same server.
        ASSERT_TRUE(platform::Config::instance().parse(
            QStringLiteral("[kvim]\nsignup=%1\nwebmail=%1\n").arg(server.origin())));
        form(QStringLiteral("picture.png"));
    }
    // The configuration is process-wide; without this the next test would inherit the address of a
    // server that is gone.
    void TearDown() override { platform::Config::instance().parse(QString()); }
    void form(const QString& link) { server.answer(QStringLiteral("/cgi-bin/signup"), formAnswer(link)); }
    void captcha(const HostileServer::Answer& answer) {
        server.answer(QStringLiteral("/cgi-bin/picture.png"), answer);
    }

    HostileServer server;
};

QByteArray png(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    // A new QImage holds uninitialised pixels, so it is filled before it is encoded.
    image.fill(Qt::white);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

// Bad pictures and one good one go through the same start, and the reason for a refusal is checked
// too, so a picture refused on the wrong ground also fails the test.
TEST_F(HostileSignUpTest, OnlyACaptchaPictureOfBoundedSizeStartsTheForm) {
    using uikit::PictureRefusal;
    const struct {
        const char* name;
        QByteArray body;
        PictureRefusal refusal;
    } cases[] = {
        {"svg", HostileServer::svgPicture(), PictureRefusal::NotAPicture},
        {"svgz", HostileServer::svgzPicture(), PictureRefusal::NotAPicture},
        {"html", "<html>busy</html>", PictureRefusal::NotAPicture},
        {"png claiming 60000x60000", HostileServer::pngClaiming(60000, 60000), PictureRefusal::TooLarge},
        {"png", png({140, 50}), PictureRefusal::None},
    };
    for (const auto& c : cases) {
        // Each body is announced as image/png with status 200, so neither the type nor the status
        // gives the bad ones away.
        captcha({HostileServer::Mode::Body, 200, "image/png", c.body});
        // A new manager for each case keeps the last refusal and picture out of the next one.
        RegisterManager manager;
        QSignalSpy started(&manager, &RegisterManager::startComplete);
        manager.doStart();
        ASSERT_TRUE(waitUntil([&] { return started.size() > 0; }, 20000)) << c.name;
        const bool success = c.refusal == PictureRefusal::None;
        EXPECT_EQ(started.first().first().toBool(), success) << c.name;
        EXPECT_EQ(manager.captchaRefusal(), c.refusal) << c.name;
        // A refused picture leaves a null image, whose size is 0x0, so nothing half-read is on
        // offer.
        EXPECT_EQ(manager.captchaImage().size(), success ? QSize(140, 50) : QSize(0, 0)) << c.name;
    }
}

// Two ways of never finishing: a body that grows without end must meet the size cap, and one that
// drips slowly must meet a time limit.
TEST_F(HostileSignUpTest, AnEndlessOrTricklingCaptchaFailsTheStartOnItsCapOrItsTime) {
    {
        captcha({HostileServer::Mode::Endless, 200, "image/png", {}, 256LL * 1024 * 1024});
        // This half runs on the real clock. The block ends the manager and its spy before the fake
        // clock is put in place.
        RegisterManager manager;
        QSignalSpy started(&manager, &RegisterManager::startComplete);
        manager.doStart();
        // Makes sure the body is already flowing, with more than 65,536 bytes sent, before the
        // main thread is blocked.
        ASSERT_TRUE(waitUntil([&] { return server.bodyBytesSent() > 64 * 1024; }));
        QThread::msleep(400); // a busy main thread while the body keeps coming
        ASSERT_TRUE(waitUntil([&] { return started.size() > 0; }, 20000));
        EXPECT_FALSE(started.first().first().toBool());
        EXPECT_TRUE(manager.requestDidFail());
        EXPECT_EQ(manager.captchaRefusal(), uikit::PictureRefusal::TooLarge)
            << "the form names the picture, not the connection";
        // Besides the cap, the loopback connection's socket buffers hold some megabytes of what was sent.
        EXPECT_LT(server.bodyBytesSent(), RegisterManager::kMaxPictureBytes + 32LL * 1024 * 1024);
    }
    platform::FakeClockScope time;
    captcha({HostileServer::Mode::Trickle, 200, "image/png", QByteArray(4096, 'x'), 0, 10});
    RegisterManager manager;
    QSignalSpy started(&manager, &RegisterManager::startComplete);
    manager.doStart();
    // At most 13 steps of 5,000 ms, or 65 seconds of fake time. Before each jump the server must
    // have sent more bytes, so the connection is never silent and the failure has to come from a
    // limit on the whole transfer.
    for (int step = 0; step < 13 && started.isEmpty(); ++step) {
        const qint64 sent = server.bodyBytesSent();
        ASSERT_TRUE(waitUntil([&] { return server.bodyBytesSent() > sent; }));
        time.clock.advance(5000);
    }
    // The last jump may leave the signal still to be delivered, so the event loop gets time for
    // it.
    ASSERT_TRUE(waitUntil([&] { return started.size() > 0; }));
    EXPECT_FALSE(started.first().first().toBool());
    EXPECT_TRUE(manager.requestDidFail());
}

// The answer says 101 first and 0 second. A reader that kept the last value would report a success
// for a login that is taken.
TEST_F(HostileSignUpTest, AStatusGivenTwiceCountsAsTheFirstOne) {
    server.answer(QStringLiteral("/cgi-bin/reg"),
                  {HostileServer::Mode::Body, 200, "text/xml",
                   "<r><param name=\"status\" value=\"101\"/><param name=\"status\" value=\"0\"/></r>"});
    RegisterManager manager;
    QSignalSpy done(&manager, &RegisterManager::registrationComplete);
    manager.doRegister({{QStringLiteral("Username"), QStringLiteral("taken")}});
    ASSERT_TRUE(waitUntil([&] { return done.size() > 0; }, 20000));
    EXPECT_FALSE(done.first().at(0).toBool());
    EXPECT_EQ(done.first().at(1).toInt(), int(RegisterManager::UserExists));
}

namespace {

// The registration screen in a real window, its sign-up service the hostile server.
class HostileSignUpScreenTest : public signintest::SignInFixture {
protected:
    // The base fixture builds the loopback network first. Its configuration is then redirected and
    // the form answer prepared before start(), so the app never sees the original sign-up address.
    void SetUp() override {
        SignInFixture::SetUp();
        // A fatal failure in the base SetUp returns from that function alone, so it has to be
        // checked here to stop this one.
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(server.listen());
        QString config = net->configText();
        // MultilineOption lets ^ and $ match at each line, and \1 puts the key back: "signup=..."
        // becomes "signup=" and the server's origin. The other lines keep their values.
        config.replace(
            QRegularExpression(QStringLiteral("^(signup|webmail)=.*$"), QRegularExpression::MultilineOption),
            QStringLiteral("\\1=") + server.origin());
        ASSERT_TRUE(platform::Config::instance().parse(config));
        server.answer(QStringLiteral("/cgi-bin/signup"), formAnswer(QStringLiteral("picture.png")));
        start();
        showWindow();
    }
    QStringList alertTexts() const {
        QStringList texts;
        // findChildren also returns hidden alerts, which must not count as shown.
        for (platform::ui::AlertView* a : window->findChildren<platform::ui::AlertView*>()) {
            if (a->isVisible()) {
                texts << a->message();
            }
        }
        return texts;
    }

    HostileServer server;
};

} // namespace

// Each unusable picture gets four starts, the first and three retries with doubling pauses. Then a
// single alert gives the reason and the asking stops.
TEST_F(HostileSignUpScreenTest, ACaptchaThatCannotBeShownIsAskedForLessOftenThenExplained) {
    const struct {
        const char* name;
        QByteArray body;
        const char* text;
    } cases[] = {
        {"svg", HostileServer::svgPicture(), "_register_error_captcha_not_picture"},
        {"png claiming 60000x60000", HostileServer::pngClaiming(60000, 60000),
         "_register_error_captcha_too_large"},
    };
    for (const auto& c : cases) {
        platform::FakeClockScope time;
        const QString form = QStringLiteral("/cgi-bin/signup");
        server.answer(QStringLiteral("/cgi-bin/picture.png"),
                      {HostileServer::Mode::Body, 200, "image/png", c.body});
        // The server's counters run on from case to case, so each case counts from where it began.
        const int before = server.requestCount(form);
        const int pictures = server.requestCount(QStringLiteral("/cgi-bin/picture.png"));
        auto* screen = new accounts::KvimRegisterViewController;
        accounts::LoginManager::sharedInstance()->newUserNavigationController()->push(screen, false);
        screen->loadViewIfNeeded();
        const auto starts = [&] { return server.requestCount(form) - before; };
        // A start has failed once its picture was fetched and refused.
        const auto refused = [&] {
            // Both conditions are needed: the refusal of the previous start may still be set while
            // a new picture is on its way. With two starts and one picture fetched, 1 == 2 is
            // false and the wait goes on.
            return server.requestCount(QStringLiteral("/cgi-bin/picture.png")) - pictures == starts() &&
                   screen->registerManager()->captchaRefusal() != uikit::PictureRefusal::None;
        };
        ASSERT_TRUE(waitUntil([&] { return starts() == 1 && refused(); })) << c.name;
        // Tried again after 1, 2 and 4 seconds, not every second.
        for (const int wait : {1000, 2000, 4000}) {
            const int now = starts();
            // Stops one millisecond short: at 999 of 1,000 ms no new request may have come, and
            // the last millisecond must bring it.
            time.clock.advance(wait - 1);
            // Lets a timer that is due fire; without this an early retry would go unnoticed.
            QCoreApplication::processEvents();
            EXPECT_EQ(starts(), now) << c.name << " before " << wait;
            time.clock.advance(1);
            ASSERT_TRUE(waitUntil([&] { return starts() == now + 1 && refused(); }))
                << c.name << " after " << wait;
        }
        // The fourth refusal, 7,000 ms of fake time after the first, is the one that brings the
        // alert.
        ASSERT_TRUE(waitUntil([&] { return !alertTexts().isEmpty(); })) << c.name;
        // Comparing the whole list also proves that there is just one alert.
        EXPECT_EQ(alertTexts(), QStringList{uikit::loc(QString::fromLatin1(c.text))}) << c.name;
        EXPECT_EQ(signintest::layoutProblems(window.get(),
                                             QStringLiteral("captcha-") + QString::fromLatin1(c.text)),
                  QString())
            << c.name;
        // A further minute brings no fifth request.
        time.clock.advance(60000);
        QCoreApplication::processEvents();
        EXPECT_EQ(starts(), 4) << c.name;
        // The window is shared by both cases. An alert left over would satisfy the next case's
        // wait at once, with the wrong text. The loop runs over a copied list, so deleting is
        // possible here.
        for (platform::ui::AlertView* a : window->findChildren<platform::ui::AlertView*>()) {
            delete a;
        }
        accounts::LoginManager::sharedInstance()->newUserNavigationController()->pop(false);
    }
}
