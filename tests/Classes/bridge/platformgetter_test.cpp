// The values the core asks of the app, and the card dictionaries the card node builds.
#include "Classes/bridge/bridgenotifications.h"
#include "Classes/bridge/nodes/presencenodes.h"
#include "Classes/bridge/platformgetter.h"
#include "Classes/bridge/status/pushunsignmanager.h"
#include "mprotolib/improfileslib/vav/vavcontactinfo.h"
#include "mprotolib/mmp/mmpcontactinfo.h"
#include "platform/foundation/networkstate.h"
#include "platform/foundation/userdefaults.h"
#include "tests/Classes/bridge/bridgetestsupport.h"

using namespace bridgetest;

namespace {
class PlatformGetterTest : public BridgeFixture {};
} // namespace

TEST_F(PlatformGetterTest, PushTokenOnlyWithThePushSettingAndNetworkTypes) {
    ObjCUniversalGetter* getter = ObjCUniversalGetter::instance();
    KVPushUnsignManager::setPushToken(QByteArray("tok"));
    platform::UserDefaults::standard().setValue(kPrefPushKey, false);
    EXPECT_TRUE(getter->pushToken().isEmpty());
    platform::UserDefaults::standard().setValue(kPrefPushKey, true);
    EXPECT_EQ(getter->pushToken(), QByteArray("tok"));
    KVPushUnsignManager::setPushToken({});
    EXPECT_TRUE(getter->pushToken().isEmpty());

    for (const auto& [kind, type] :
         QList<QPair<platform::NetworkKind, int>>{{platform::NetworkKind::WiFi, 1},
                                                  {platform::NetworkKind::Cellular, 2},
                                                  {platform::NetworkKind::None, 0}}) {
        platform::NetworkState::instance().setOverride(kind);
        EXPECT_EQ(getter->networkType(), type);
    }
    // The device id is made once and kept.
    EXPECT_FALSE(getter->deviceId().isEmpty());
    EXPECT_EQ(getter->deviceId(), getter->deviceId());
    EXPECT_EQ(getter->clientKey(), QByteArray(ObjCUniversalGetter::kDefaultClientKey));
}

TEST(CardDictionaries, PhonesWithoutBlanksAndGenderOnlyWhenGiven) {
    MPL::MMPContactInfo kvim;
    EXPECT_TRUE(UpdateAnketaHandler::kvimCardDictionary(kvim).value("phones").toList().isEmpty());
    kvim.phone = QStringLiteral("+7111, ,+7222");
    const QVariantList phones = UpdateAnketaHandler::kvimCardDictionary(kvim).value("phones").toList();
    ASSERT_EQ(phones.size(), 2);
    EXPECT_EQ(phones.at(1).toMap().value("phone").toString(), QStringLiteral("+7222"));
    EXPECT_EQ(phones.at(1).toMap().value("type").toString(), QStringLiteral("anketa"));

    MPL::VAVContactInfoData data;
    VAVContactInfo uvo(nullptr, data);
    EXPECT_FALSE(UpdateAnketaHandler::uvoCardDictionary(uvo).contains("gender"));
    EXPECT_TRUE(UpdateAnketaHandler::uvoCardDictionary(uvo).contains("about"));
    data.gender = 2;
    EXPECT_TRUE(UpdateAnketaHandler::uvoCardDictionary(VAVContactInfo(nullptr, data)).contains("gender"));
}
