// A status post message's web page and the length class that usage reports give of a post text.
#include "Classes/messages/message/mcmicropostmsg.h"
#include "platform/foundation/config.h"

#include <gtest/gtest.h>

namespace {

// Fills both halves of the id and the combined one, as a stored row would have them, and leaves
// the wrapping to MCMsg::wrap.
MCMsgPtr postFrom(const QString& sender, std::uint32_t id1, std::uint32_t id2) {
    KVMessage row;
    row.type = std::int32_t(MCMsgType::Micropost);
    KVMicropostMessage post;
    post.postId1 = id1;
    post.postId2 = id2;
    post.postId = MCMicropostMsg::makePostIdFromId1(id1, id2);
    post.senderEmail = sender;
    row.micropost = post;
    return MCMsg::wrap(row);
}

} // namespace

TEST(MicropostMsgTest, TheWebPageNamesTheAuthorAndThePostOnTheConfiguredHost) {
    ASSERT_TRUE(
        platform::Config::instance().parse(QStringLiteral("[profiles]\nzelvo=social.example.test\n")));
    // The second number forms the upper 32 bits: 2 * 4294967296 + 1 = 8589934593.
    EXPECT_EQ(MCMicropostMsg::makePostIdFromId1(1, 2), 8589934593u);
    // The id is written in hexadecimal without padding at the front: 1 above 0xbeef gives
    // 10000beef. The @ of the address stays as it is.
    EXPECT_EQ(MCMicropostMsg::buidWebURL(*postFrom(QStringLiteral("maria@example.test"), 0xbeef, 1)),
              QStringLiteral("https://social.example.test/my/friends-history/"
                             "?frommail=maria@example.test&fromid=10000beef"));
    // An address from the network cannot add parameters of its own.
    EXPECT_EQ(
        MCMicropostMsg::buidWebURL(*postFrom(QStringLiteral("a&b=c@example.test"), 1, 0)),
        QStringLiteral(
            "https://social.example.test/my/friends-history/?frommail=a%26b%3Dc@example.test&fromid=1"));
    // No page without a post id or an author.
    EXPECT_TRUE(MCMicropostMsg::buidWebURL(*postFrom(QStringLiteral("maria@example.test"), 0, 0)).isEmpty());
    // An author of spaces only counts as none, even with a valid post id.
    EXPECT_TRUE(MCMicropostMsg::buidWebURL(*postFrom(QStringLiteral("  "), 5, 0)).isEmpty());
    // An origin with its scheme is taken as it is; plain http only to this machine.
    const struct {
        const char* configured;
        const char* origin;
    } origins[] = {
        {"http://127.0.0.1:8080/ignored", "http://127.0.0.1:8080"},
        {"https://social.example.test:8443", "https://social.example.test:8443"},
        {"http://social.example.test", "https://social.example.test"},
    };
    // The configuration is parsed anew for each row and the page must follow it, so the host may
    // not be kept from an earlier call. The path "/ignored" is dropped while the port stays, and
    // http to another machine becomes https.
    for (const auto& o : origins) {
        ASSERT_TRUE(
            platform::Config::instance().parse(QStringLiteral("[profiles]\nzelvo=%1\n").arg(o.configured)));
        EXPECT_EQ(MCMicropostMsg::buidWebURL(*postFrom(QStringLiteral("maria@example.test"), 2, 0)),
                  QString::fromLatin1(o.origin) +
                      QStringLiteral("/my/friends-history/?frommail=maria@example.test&fromid=2"))
            << o.configured;
    }
    // The configuration is shared by the whole process, so a host left here would reach later
    // tests.
    platform::Config::instance().clear();
}

TEST(MicropostMsgTest, LengthClassesOfPostTexts) {
    // Both ends of a class belong to it: 9 is still "1-9" and 10 starts "10-99". 500 falls into
    // "400-500", and from 501 on the exact length is given instead of a class.
    const struct {
        int length;
        const char* expected;
    } cases[] = {{1, "1-9"},       {3, "1-9"},       {9, "1-9"},   {10, "10-99"}, {199, "100-199"},
                 {400, "400-500"}, {500, "400-500"}, {501, "501"}, {2000, "2000"}};
    // The letter takes two bytes in UTF-8 but one QChar, so a count of bytes would put 9 letters
    // into the wrong class.
    for (const auto& c : cases)
        EXPECT_EQ(MCMicropostMsg::textAverageLengthForString(QString(c.length, u'ж')),
                  QLatin1String(c.expected))
            << c.length;
    // Spaces alone count as no text, not as three characters.
    EXPECT_EQ(MCMicropostMsg::textAverageLengthForString(QStringLiteral("   ")), QStringLiteral("0"));
    EXPECT_EQ(MCMicropostMsg::textAverageLengthForString(QString()), QStringLiteral("0"));
}
