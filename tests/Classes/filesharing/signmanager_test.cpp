#include "Classes/bridge/accounts/objcmmpprofile.h"
#include "Classes/bridge/bridgenotifications.h"
#include "Classes/bridge/profilesmanager.h"
#include "Classes/contacts/buddy.h"
#include "Classes/filesharing/fileendpoints.h"
#include "Classes/filesharing/signmanager.h"
#include "mprotolib/improfileslib/contacthandle.h"
#include "mprotolib/improfileslib/iimcontact.h"
#include "mprotolib/improfileslib/improfilesmanager.h"
#include "platform/foundation/config.h"
#include "testnet/files/fileserver.h"
#include "testnet/testnet.h"
#include "tests/Classes/bridge/support/appsandbox.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

using Result = FileSharingSignManager::Result;
using testnet::files::FileServer;

namespace {

// A signed-out KVIM account with a contact, and the loopback file host, which is also the web mail
// that checks cookies.
class SignManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        apptest::enterDataFolder(dir);
        ASSERT_FALSE(HasFatalFailure());
        QString error;
        ASSERT_TRUE(net.start(&error, {QStringLiteral("files")})) << error.toStdString();
        host = net.service<FileServer>(QStringLiteral("files"));
        ASSERT_TRUE(platform::Config::instance().parse(net.configText()));
        fileendpoints::loadFromConfig();
        platform::UserDefaults::standard().setValue(
            QStringLiteral("accounts"),
            QVariantList{QVariantMap{{ProfilesManager::kScreenName, QStringLiteral("ivan@example.test")},
                                     {ProfilesManager::kService, QStringLiteral("kvim")}}});
        ivan = std::dynamic_pointer_cast<OBJCMMP_Profile>(apptest::startProfiles(false)->profileAtIndex(0));
        ASSERT_TRUE(ivan);
        IMContactHandle contact = ivan->cpp_profile()->createContact();
        {
            IMContactHandle::SafeAccessAs<IIMContact> a(&contact);
            a->setUid(QStringLiteral("maria@example.test"));
        }
        maria = Buddy::initBuddyForContact(contact);
        maria = maria ? maria : Buddy::onlyBuddyForContact(contact);
        ASSERT_TRUE(maria);
    }
    void TearDown() override {
        maria.reset();
        ivan.reset();
        apptest::stopProfiles();
        IMProfilesManager::instance()->clear();
        IMProfilesManager::setStorageDirectory({});
        platform::Config::instance().clear();
        apptest::leaveAppFolder();
    }
    // A chunk of an upload to the file host, carrying a cookie of an earlier try.
    std::unique_ptr<MCHttpRequest> chunk() const {
        auto request = std::make_unique<MCHttpRequest>(QUrl(host->origin() + QStringLiteral("/upload/abc")));
        request->setCookies({QNetworkCookie("Mpop", "stale")});
        return request;
    }
    static QStringList mpopCookies(const MCHttpRequest& request) {
        QStringList values;
        for (const QNetworkCookie& cookie : request.cookies()) {
            if (cookie.name() == "Mpop") {
                values.append(QString::fromUtf8(cookie.value()));
            }
        }
        return values;
    }

    QTemporaryDir dir;
    testnet::TestNet net;
    FileServer* host = nullptr;
    std::shared_ptr<OBJCMMP_Profile> ivan;
    BuddyPtr maria;
};

} // namespace

// The KVIM rules: a stored cookie is checked once before it goes; accepted, each chunk carries exactly
// one "Mpop" cookie; the host's refusal of the proof (-1) forgets it here and in the account; a refused
// check makes signing impossible until a new cookie comes, which is used without a check.
TEST_F(SignManagerTest, AKvimAccountsCookieIsCheckedOnceAndForgottenWhenRefused) {
    int updates = 0;
    ivan->setMPopCookie(QStringLiteral("c1"));
    FileSharingSignManager accepted(maria, [&updates] { ++updates; });
    ASSERT_TRUE(accepted.isRequiredMPOPCookie());
    const auto first = chunk();
    EXPECT_EQ(accepted.signHttpRequest(*first), Result::Pending);
    EXPECT_EQ(accepted.signHttpRequest(*first), Result::Pending); // while the check runs
    ASSERT_TRUE(tivra::test::waitUntil([&] { return updates == 1; }, 10000));
    EXPECT_EQ(accepted.signHttpRequest(*first), Result::Signed);
    EXPECT_EQ(mpopCookies(*first), QStringList{QStringLiteral("c1")});

    EXPECT_FALSE(accepted.updateStateForErrorCode(403));
    const auto second = chunk();
    EXPECT_EQ(accepted.signHttpRequest(*second), Result::Signed);
    EXPECT_TRUE(accepted.updateStateForErrorCode(-1));
    EXPECT_TRUE(ivan->mPopCookie().isEmpty());
    EXPECT_EQ(accepted.signHttpRequest(*second), Result::Error);

    host->setCookieAccepted(false);
    ivan->setMPopCookie(QStringLiteral("c2"));
    FileSharingSignManager refused(maria, [&updates] { ++updates; });
    const auto third = chunk();
    EXPECT_EQ(refused.signHttpRequest(*third), Result::Pending);
    ASSERT_TRUE(tivra::test::waitUntil([&] { return updates == 2; }, 10000));
    EXPECT_EQ(refused.signHttpRequest(*third), Result::Error);

    // A new cookie is asked of the account; one that another account got is not taken.
    auto& center = platform::NotificationCenter::instance();
    refused.updateStateForSigningError();
    ASSERT_TRUE(refused.isRunning());
    EXPECT_EQ(refused.signHttpRequest(*third), Result::Pending);
    center.post(kMpopCookieUpdateCompleted, nullptr, {{QStringLiteral("cookie"), QStringLiteral("other")}});
    EXPECT_EQ(updates, 3);
    EXPECT_EQ(refused.signHttpRequest(*third), Result::Error);
    refused.updateStateForSigningError();
    ASSERT_TRUE(refused.isRunning());
    center.post(
        kMpopCookieUpdateCompleted, ivan.get(),
        {{QStringLiteral("profile"), QVariant::fromValue(std::static_pointer_cast<OBJCIM_Profile>(ivan))},
         {QStringLiteral("cookie"), QStringLiteral("c3")}});
    EXPECT_EQ(updates, 4);
    EXPECT_EQ(refused.signHttpRequest(*third), Result::Signed);
    EXPECT_EQ(mpopCookies(*third), QStringList{QStringLiteral("c3")});
}
