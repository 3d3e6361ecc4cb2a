// The sign-up client against a hostile server in place of the sign-up service: captchas that are no
// pictures or claim huge sizes, captchas without end, and answers that name their status twice.
#include "Classes/accounts/registration/registermanager.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/config.h"
#include "testnet/hostile/hostileserver.h"
#include "tests/support/testsupport.h"

#include <QBuffer>
#include <QSignalSpy>
#include <QThread>
#include <gtest/gtest.h>

using accounts::RegisterManager;
using testnet::hostile::HostileServer;
using tivra::test::waitUntil;

namespace {

class HostileSignUpTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.listen());
        ASSERT_TRUE(platform::Config::instance().parse(
            QStringLiteral("[kvim]\nsignup=%1\nwebmail=%1\n").arg(server.origin())));
        form(QStringLiteral("picture.png"));
    }
    void TearDown() override { platform::Config::instance().parse(QString()); }
    void form(const QString& link) {
        server.answer(QStringLiteral("/cgi-bin/signup"),
                      {HostileServer::Mode::Body, 200, "text/xml",
                       QStringLiteral("<r><param name=\"ID\" value=\"41\"/><param name=\"security_image_id\" "
                                      "value=\"7\"/><param name=\"security_image_link\" value=\"%1\"/></r>")
                           .arg(link)
                           .toUtf8()});
    }
    void captcha(const HostileServer::Answer& answer) {
        server.answer(QStringLiteral("/cgi-bin/picture.png"), answer);
    }

    HostileServer server;
};

QByteArray png(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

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
        captcha({HostileServer::Mode::Body, 200, "image/png", c.body});
        RegisterManager manager;
        QSignalSpy started(&manager, &RegisterManager::startComplete);
        manager.doStart();
        ASSERT_TRUE(waitUntil([&] { return started.size() > 0; }, 20000)) << c.name;
        const bool success = c.refusal == PictureRefusal::None;
        EXPECT_EQ(started.first().first().toBool(), success) << c.name;
        EXPECT_EQ(manager.captchaRefusal(), c.refusal) << c.name;
        EXPECT_EQ(manager.captchaImage().size(), success ? QSize(140, 50) : QSize(0, 0)) << c.name;
    }
}

TEST_F(HostileSignUpTest, AnEndlessOrTricklingCaptchaFailsTheStartOnItsCapOrItsTime) {
    {
        captcha({HostileServer::Mode::Endless, 200, "image/png", {}, 256LL * 1024 * 1024});
        RegisterManager manager;
        QSignalSpy started(&manager, &RegisterManager::startComplete);
        manager.doStart();
        ASSERT_TRUE(waitUntil([&] { return server.bodyBytesSent() > 64 * 1024; }));
        QThread::msleep(400); // a busy main thread while the body keeps coming
        ASSERT_TRUE(waitUntil([&] { return started.size() > 0; }, 20000));
        EXPECT_FALSE(started.first().first().toBool());
        EXPECT_TRUE(manager.requestDidFail());
        EXPECT_LT(server.bodyBytesSent(), 16 * RegisterManager::kMaxPictureBytes);
    }
    platform::FakeClockScope time;
    captcha({HostileServer::Mode::Trickle, 200, "image/png", QByteArray(4096, 'x'), 0, 10});
    RegisterManager manager;
    QSignalSpy started(&manager, &RegisterManager::startComplete);
    manager.doStart();
    for (int step = 0; step < 13 && started.isEmpty(); ++step) {
        const qint64 sent = server.bodyBytesSent();
        ASSERT_TRUE(waitUntil([&] { return server.bodyBytesSent() > sent; }));
        time.clock.advance(5000);
    }
    ASSERT_TRUE(waitUntil([&] { return started.size() > 0; }));
    EXPECT_FALSE(started.first().first().toBool());
    EXPECT_TRUE(manager.requestDidFail());
}
