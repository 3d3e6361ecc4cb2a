#include "Classes/messages/text/msgtypedetector.h"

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

} // namespace
