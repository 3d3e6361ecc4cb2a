// The previous version's history files read a piece at a time: entries come in the file's order in pieces
// of the asked size whatever comes before or after the history, a list that holds no history reads as
// empty, and bytes that are no property list, nest too deep, expand or hold an entry past its bounds are
// damaged (what came before the damage was handed on).
#include "Classes/accounts/import/historyreader.h"

#include <QBuffer>
#include <QDateTime>
#include <QVariantMap>
#include <gtest/gtest.h>

using accounts::HistoryReader;

namespace {

QByteArray plist(const QByteArray& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST "
           "1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\">" +
           body + "</plist>\n";
}

QByteArray entry(int i) {
    return "<dict><key>t</key><string>Сообщение " + QByteArray::number(i) +
           " &lt;b&gt;</string><key>d</key><date>2013-05-17T09:" + QByteArray::number(10 + i % 50) +
           ":00Z</date><key>ms</key><dict><key>e</key><string>sergey@example.test</string></dict>"
           "<key>g</key><integer>1</integer><key>c</key><true/></dict>";
}

struct Read {
    QList<QVariantList> pieces;
    HistoryReader::Status status;
    QString error;
};

Read readAll(const QByteArray& bytes, int count) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    HistoryReader reader(&buffer);
    Read read{{}, HistoryReader::Status::Reading};
    for (int guard = 0; reader.status() == HistoryReader::Status::Reading && guard < 1000; ++guard) {
        const QVariantList piece = reader.next(count);
        if (!piece.isEmpty())
            read.pieces << piece;
    }
    read.status = reader.status();
    read.error = reader.errorString();
    return read;
}

TEST(HistoryReader, EntriesComeInTheFilesOrderInPiecesWhateverSurroundsTheHistory) {
    QByteArray entries;
    for (int i = 0; i < 7; ++i)
        entries += entry(i);
    // Keys before and after the history, a value of another kind among its entries: skipped.
    const QByteArray bytes =
        plist("<dict><key>other</key><array><dict><key>x</key><real>1.5</real></dict></array>"
              "<key>history</key><array>" +
              entry(0) + "<string>stray</string>" + entries.mid(entry(0).size()) +
              "</array><key>after</key><data>AAEC</data></dict>");
    const Read read = readAll(bytes, 3);
    EXPECT_EQ(read.status, HistoryReader::Status::Finished) << read.error.toStdString();
    ASSERT_EQ(read.pieces.size(), 3);
    EXPECT_EQ(read.pieces[0].size(), 3);
    EXPECT_EQ(read.pieces[2].size(), 1);
    const QVariantMap first = read.pieces[0][0].toMap();
    EXPECT_EQ(first.value(QStringLiteral("t")).toString(), QStringLiteral("Сообщение 0 <b>"));
    EXPECT_EQ(first.value(QStringLiteral("d")).toDateTime(),
              QDateTime(QDate(2013, 5, 17), QTime(9, 10), Qt::UTC));
    EXPECT_EQ(first.value(QStringLiteral("ms")).toMap().value(QStringLiteral("e")).toString(),
              QStringLiteral("sergey@example.test"));
    EXPECT_EQ(first.value(QStringLiteral("g")).toULongLong(), 1u);
    EXPECT_TRUE(first.value(QStringLiteral("c")).toBool());
    EXPECT_EQ(read.pieces[2][0].toMap().value(QStringLiteral("t")).toString(),
              QStringLiteral("Сообщение 6 <b>"));
}

TEST(HistoryReader, FilesWithoutAHistoryAreEmptyAndDamagedOnesAreTold) {
    const QByteArray longText = "<dict><key>t</key><string>" +
                                QByteArray("x").repeated(HistoryReader::kMaxEntryCharacters + 1) +
                                "</string></dict>";
    const QByteArray bomb =
        "<?xml version=\"1.0\"?>\n<!DOCTYPE plist [<!ENTITY a \"aaaaaaaaaaaaaaaaaaaa\">"
        "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
        "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">]><plist><dict><key>history</key><array>"
        "<dict><key>t</key><string>&d;&d;&d;&d;&d;&d;</string></dict></array></dict></plist>";
    struct Case {
        const char* what;
        QByteArray bytes;
        HistoryReader::Status status;
        int entries;
    } cases[] = {
        {"an array, not a dictionary", plist("<array><string>x</string></array>"),
         HistoryReader::Status::Finished, 0},
        {"a dictionary without history", plist("<dict><key>a</key><string>b</string></dict>"),
         HistoryReader::Status::Finished, 0},
        {"a history that is no array", plist("<dict><key>history</key><string>b</string></dict>"),
         HistoryReader::Status::Finished, 0},
        {"no property list", "not xml at all", HistoryReader::Status::Damaged, 0},
        {"cut short after one entry", "<plist><dict><key>history</key><array>" + entry(1) + entry(2).left(60),
         HistoryReader::Status::Damaged, 1},
        {"nested without end",
         plist(QByteArray("<array>").repeated(5000) + QByteArray("</array>").repeated(5000)),
         HistoryReader::Status::Damaged, 0},
        {"an entry nested too deep",
         plist("<dict><key>history</key><array>" + QByteArray("<array>").repeated(40) +
               QByteArray("</array>").repeated(40) + "</array></dict>"),
         HistoryReader::Status::Damaged, 0},
        {"an entry's text past its bound",
         plist("<dict><key>history</key><array>" + entry(1) + longText + "</array></dict>"),
         HistoryReader::Status::Damaged, 1},
        {"entities that expand", bomb, HistoryReader::Status::Damaged, 0},
        {"an unknown value",
         plist("<dict><key>history</key><array><dict><key>t</key><blob/></dict></array></dict>"),
         HistoryReader::Status::Damaged, 0},
    };
    for (const Case& c : cases) {
        const Read read = readAll(c.bytes, 100);
        EXPECT_EQ(read.status, c.status) << c.what << ": " << read.error.toStdString();
        int entries = 0;
        for (const QVariantList& piece : read.pieces)
            entries += int(piece.size());
        EXPECT_EQ(entries, c.entries) << c.what;
    }
}

} // namespace
