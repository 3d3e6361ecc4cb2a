#include "Classes/messages/text/msgtypedetector.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

TEST(MsgTypeDetectorTest, FileLinksOfTheConfiguredHostsOnly) {
    MCMsgTypeDetector::setFileHosts(QStringLiteral("files.kvim.test"), QStringLiteral("files.uvo.test"));
    const std::pair<const char*, int> cases[] = {
        {"   ", 0},
        {" слово ", 100},
        {"HTTP://FILES.KVIM.TEST/abc", 510},
        {"see http://files.uvo.test/x?fileId=1", 510},
        {"http://filesXkvimXtest/abc", 100},      // a look-alike host
        {"http://files.kvim.test.evil/abc", 100}, // the host must end where the path begins
    };
    for (const auto& [text, type] : cases) {
        EXPECT_EQ(MCMsgTypeDetector::messageTypeForText(QString::fromUtf8(text)), type) << text;
    }
    EXPECT_EQ(MCMsgTypeDetector::getFilesKorvelURLStringFromText(
                  QStringLiteral("  http://files.uvo.test/get?fileId=abc&x=1 ")),
              QStringLiteral("http://files.kvim.test/abc"));
    EXPECT_EQ(
        MCMsgTypeDetector::getFilesKorvelURLStringFromText(QStringLiteral(" http://files.kvim.test/abc ")),
        QStringLiteral("http://files.kvim.test/abc"));
    EXPECT_TRUE(MCMsgTypeDetector::getFilesKorvelURLStringFromText(QStringLiteral("нет ссылки")).isNull());
    EXPECT_EQ(MCMsgTypeDetector::messageTypeForMimeType(QStringLiteral(" Image/PNG")), 500);
    EXPECT_EQ(MCMsgTypeDetector::messageTypeForMimeType(QStringLiteral("video/mp4")), 501);
    EXPECT_EQ(MCMsgTypeDetector::messageTypeForMimeType(QStringLiteral("application/pdf")), 510);
    EXPECT_EQ(MCMsgTypeDetector::messageTypeForMimeType(QString()), 0);
}

// A text that is a file message and nothing else: the link alone, or a peer client's line about it.
TEST(MsgTypeDetectorTest, TextsThatAreOnlyAFileMessage) {
    MCMsgTypeDetector::setFileHosts(QStringLiteral("files.kvim.test"), QStringLiteral("files.uvo.test"));
    const QStringList patterns = MCMsgTypeDetector::fileMsgPatterns();
    ASSERT_EQ(patterns.size(), 2);
    const auto matches = [&](int pattern, const char* text) {
        return QRegularExpression(patterns[pattern], QRegularExpression::CaseInsensitiveOption)
            .match(QString::fromUtf8(text))
            .hasMatch();
    };
    struct Case {
        const char* text;
        bool link;
        bool announced;
    } const cases[] = {
        {"http://files.kvim.test/get/Ab1", true, false},
        {"  HTTP://Files.Uvo.Test/files/get?fileId=Zx9  ", true, false},
        {"see http://files.kvim.test/get/Ab1", false, false},
        {"http://files.kvim.test/get/Ab1 and more", false, false},
        {"http://files.kvim.test.evil/get/Ab1", false, false},
        {"You have received an image http://files.kvim.test/get/Ab1 (Sent by UVO)", false, true},
        {" You have received a video http://files.uvo.test/get/V2", false, true},
        {"You have received a file http://files.kvim.test/get/Ab1", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(MCMsgTypeDetector::isTextContainsLinkToFile(QString::fromUtf8(c.text)), c.link);
        EXPECT_EQ(matches(0, c.text), c.link);
        EXPECT_EQ(matches(1, c.text), c.announced);
    }
}

} // namespace
