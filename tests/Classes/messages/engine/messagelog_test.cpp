/*
 * Checks two helpers around message logs: a parser that collects member ids from a chat's XML, and
 * a logger that writes to a file only when one is made explicitly. The parser reads on the first
 * request for the ids, not when it is created. The logger keeps state for the whole process, so
 * its test resets that state before and after use.
 */
#include "Classes/messages/log/kvparticipantsparser.h"
#include "Classes/messages/log/msglogger.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Gives no value both when no parser can be made and when the XML proves bad, so the table need
// not tell the two apart.
std::optional<QStringList> membersOf(const QString& xml) {
    std::optional<KVParticipantsParser> parser = KVParticipantsParser::create(xml);
    return parser ? parser->getParticipantsUIDs() : std::nullopt;
}

TEST(ParticipantsParser, MembersByIdInOrderOnce) {
    const struct {
        const char* xml;
        std::optional<QStringList> members;
    } cases[] = {
        {"<c><member id='b'/><member id='a'/><member id='b'/></c>", QStringList{"b", "a"}},
        {"<c><member id='  c \n'/><member/><member id=''/><Member id='d'/><x id='e'/></c>", QStringList{"c"}},
        {"<c><member id='a&amp;b'/></c>", QStringList{"a&b"}},
        {"<c><member id='a'/>", std::nullopt}, // not closed
        // Peer XML may not declare entities.
        {"<!DOCTYPE c [<!ENTITY x 'boom'>]><c><member id='&x;'/></c>", std::nullopt},
        {"<c><member id='&x;'/></c>", std::nullopt},
    };
    // Ids are trimmed, and empty or repeated ones are skipped; element names are case-sensitive,
    // so Member does not count. b, a, b gives b, a.
    for (const auto& c : cases) {
        EXPECT_EQ(membersOf(QString::fromUtf8(c.xml)), c.members) << c.xml;
    }
    EXPECT_FALSE(KVParticipantsParser::create(QStringLiteral("   ")));

    // Parsed once: a later call gives what the first collected before the error.
    std::optional<KVParticipantsParser> broken =
        KVParticipantsParser::create(QStringLiteral("<c><member id='a'/><member id='b'"));
    // Creation refuses blank text only; the broken XML is noticed when the ids are first asked
    // for.
    ASSERT_TRUE(broken);
    EXPECT_FALSE(broken->getParticipantsUIDs());
    EXPECT_EQ(broken->getParticipantsUIDs(), QStringList{QStringLiteral("a")});
}

TEST(MessageLog, OffByDefaultAndWritesOnlyThroughALoggerMadeOnPurpose) {
    EXPECT_EQ(MsgLogger::defaultLogger(), nullptr);
    QTemporaryDir dir;
    MsgLogger::resetForTesting();
    MsgLogger logger(dir.path());
    logger.log(QStringLiteral("   "));
    logger.log(QStringLiteral("first"));
    MsgLogger second(dir.path());
    EXPECT_EQ(second.file(), nullptr); // one file per process
    // Closing comes before reading, so that everything logged is in the file.
    logger.closeFile();
    QFile file(dir.filePath(QStringLiteral("messages.log")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    // The header and "first" make two lines: the blank message left none, and a line break at the
    // end would add an empty third item.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith("LOG FILE CREATED AT "));
    EXPECT_TRUE(lines[1].endsWith(": first"));
    // Neither the group nor others may read the log, as it can hold message texts.
    EXPECT_EQ(file.permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);
    // Clears the process-wide state again, so that later tests do not meet the logger of this one.
    MsgLogger::resetForTesting();
}

} // namespace
