/*
 * Feeds whole mail texts to QMHttpPacketReader and checks the tree of parts it builds under root.
 * The reader takes its line delimiter from the text, splits header lines into a value and
 * parameters, and divides a multipart body at its boundary into parts, which may be multipart
 * themselves. A text whose header is not ended by a blank line is refused and leaves root without
 * arguments or parts.
 */
#include "qmlib/combaselib/net/qmhttppacketreader.h"

#include <gtest/gtest.h>

namespace {

// The input must hold bare line feeds: one already preceded by a carriage return would get a
// second.
QByteArray crlf(QByteArray text) {
    return text.replace("\n", "\r\n");
}

} // namespace

TEST(MimeReader, ReadsTheHeaderAndTheParts) {
    const QByteArray text = crlf("From: a@example.test\n"
                                 "Subject: a; b\n"
                                 "Content-Type: multipart/alternative; boundary=XYZ\n"
                                 "\n"
                                 "--XYZ\n"
                                 "Content-Type: text/plain; charset=UTF-8\n"
                                 "\n"
                                 "hello\n"
                                 "--XYZ\n"
                                 "Content-Type: text/html\n"
                                 "\n"
                                 "<b>hi</b>\n"
                                 "--XYZ--\n");
    QMHttpPacketReader reader;
    ASSERT_TRUE(reader.parse(text));
    EXPECT_EQ(reader.delimiter, QByteArray("\r\n"));
    const QMHttpPacketHeader& header = reader.root.header;
    // The value stops at the first semicolon even in a subject, so "a; b" reads as "a".
    EXPECT_EQ(header.value("Subject"), QByteArray("a"));
    // Argument names are matched with their case.
    EXPECT_EQ(header.argument("content-type"), nullptr);
    // parameter() takes the name with its equals sign and returns the whole piece, name included.
    EXPECT_EQ(header.argument("Content-Type")->parameter("boundary="), QByteArray("boundary=XYZ"));
    EXPECT_EQ(reader.root.boundary, QByteArray("XYZ"));
    ASSERT_EQ(reader.root.parts.size(), 2);
    // The line break before the next boundary line stays part of the body.
    EXPECT_EQ(reader.root.parts.at(0).body, QByteArray("hello\r\n"));
    EXPECT_EQ(reader.root.parts.at(0).header.argument("Content-Type")->parameter("charset="),
              QByteArray("charset=UTF-8"));
    EXPECT_EQ(reader.root.parts.at(1).body, QByteArray("<b>hi</b>\r\n"));
    // The back pointer must name the part where it now lies in the list, not a temporary it was
    // copied from.
    EXPECT_EQ(reader.root.parts.at(1).header.part, &reader.root.parts.at(1));
}

TEST(MimeReader, QuotedFoldedBoundaryAndPreambleStillGiveTheParts) {
    // The boundary sits quoted on a continuation line, and an extra blank line and a preamble come
    // before the first part; neither of those may become a part.
    const QByteArray text = crlf("Content-Type: multipart/mixed;\n"
                                 "  boundary=\"b 1\"\n"
                                 "\n"
                                 "\n"
                                 "This is a preamble.\n"
                                 "--b 1\n"
                                 "Content-Type: text/plain\n"
                                 "\n"
                                 "one\n"
                                 "--b 1\n"
                                 "\n"
                                 "no header lines\n"
                                 "--b 1--\n");
    QMHttpPacketReader reader;
    ASSERT_TRUE(reader.parse(text));
    EXPECT_EQ(reader.root.boundary, QByteArray("b 1"));
    ASSERT_EQ(reader.root.parts.size(), 2);
    EXPECT_EQ(reader.root.parts.at(0).body, QByteArray("one\r\n"));
    // A part that opens with a blank line has no header lines but is still kept.
    EXPECT_EQ(reader.root.parts.at(1).body, QByteArray("no header lines\r\n"));
}

TEST(MimeReader, LineFeedTextsAndTextsWithoutHeaderEnd) {
    QMHttpPacketReader lf;
    ASSERT_TRUE(lf.parse("A: 1\n\nbody"));
    EXPECT_EQ(lf.delimiter, QByteArray("\n"));
    EXPECT_EQ(lf.root.header.value("A"), QByteArray("1"));
    EXPECT_EQ(lf.root.body, QByteArray("body"));

    // One text has no line break, one has header lines but no blank line after them, and one is
    // empty.
    for (const QByteArray& broken :
         {QByteArray("no line break"), QByteArray("A: 1\r\nB: 2\r\n"), QByteArray()}) {
        QMHttpPacketReader r;
        EXPECT_FALSE(r.parse(broken));
        EXPECT_TRUE(r.root.header.arguments.isEmpty());
        EXPECT_TRUE(r.root.parts.isEmpty());
    }
}

TEST(MimeReader, NestingIsCapped) {
    // Boundaries run from B0 to B200, each level opening the next, and are closed from the
    // innermost outwards.
    QByteArray text = "Content-Type: multipart/mixed; boundary=B0\n\n";
    const int depth = 200;
    for (int i = 1; i <= depth; ++i)
        text += "--B" + QByteArray::number(i - 1) + "\nContent-Type: multipart/mixed; boundary=B" +
                QByteArray::number(i) + "\n\n";
    text += "--B" + QByteArray::number(depth) + "\n\nleaf\n";
    for (int i = depth; i >= 0; --i)
        text += "--B" + QByteArray::number(i) + "--\n";
    QMHttpPacketReader reader;
    ASSERT_TRUE(reader.parse(text));
    int levels = 0;
    const QMHttpPacketPart* part = &reader.root;
    // Follows the first part of each level down; deep nesting does not fail the parse, but the
    // tree may have at most kMaxDepth levels.
    while (!part->parts.isEmpty()) {
        part = &part->parts.first();
        ++levels;
    }
    EXPECT_GT(levels, 0);
    EXPECT_LE(levels, QMHttpPacketReader::kMaxDepth);
}

TEST(MimeReader, SubjectsDecodeOnlyWhenEncoded) {
    const QString cyrillic = QStringLiteral("Привет");
    // Six letters give 12 bytes in the machine's own byte order, which fits the UTF-16LE label on
    // a little-endian machine.
    QByteArray utf16(reinterpret_cast<const char*>(cyrillic.utf16()), cyrillic.size() * 2);
    QMHttpPacketReader encoded;
    ASSERT_TRUE(encoded.parse("Subject: =?UTF-16LE?B?" + utf16.toBase64() + "?=\n\n"));
    EXPECT_EQ(encoded.root.header.decodedValue("Subject"), cyrillic);

    QMHttpPacketReader plain;
    ASSERT_TRUE(plain.parse("Subject: Hello there\n\n"));
    EXPECT_EQ(plain.root.header.decodedValue("Subject"), QString("Hello there"));
}
