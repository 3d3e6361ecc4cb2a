// The chat row kit: the row record caches the styled text and time of its last message until the
// message changes, and the message view cuts the line that passes its bottom into plain text.
#include "Classes/chat/list/chatrowkit.h"

#include <QImage>
#include <QPainter>
#include <QTextBlock>
#include <gtest/gtest.h>

namespace {

// All messages made here share the id 42 and one fixed UTC time, so the tests differ in type and
// text alone. In the cache test the switch from type 100 to type 500 therefore has to be noticed
// although id and time stay equal.
MCMsgPtr message(std::int32_t type, const QString& text) {
    KVMessage row;
    row.localId = 42;
    row.type = type;
    row.text = text;
    row.time = QDateTime(QDate(2026, 3, 1), QTime(10, 0), Qt::UTC);
    return MCMsg::wrap(row);
}

TEST(ChatRowRecord, CachesFollowTheLastMessage) {
    ChatBuddyStruct record;
    EXPECT_FALSE(record.msgTimestamp().has_value());
    EXPECT_EQ(record.styledText(), nullptr);

    const MCMsgPtr text = message(100, QStringLiteral("привет"));
    record.setLastMessage(text);
    // The address is kept because the later check compares pointers, not contents: setting the
    // same message again must hand back this very document, not an equal one built anew.
    QTextDocument* styled = record.styledText();
    ASSERT_NE(styled, nullptr);
    EXPECT_EQ(styled->toPlainText(), QStringLiteral("привет"));
    EXPECT_EQ(record.msgTimestamp(), text->time());
    record.setLastMessage(text);
    EXPECT_EQ(record.styledText(), styled); // the same message keeps its styled text

    record.setLastMessage(message(500, QStringLiteral("photo")));
    EXPECT_EQ(record.styledText(), nullptr); // only texts are styled
    EXPECT_TRUE(record.msgTimestamp().has_value());
}

TEST(ChatRowRecord, EmoticonCodesBecomePicturesAndMarkupStaysText) {
    ChatBuddyStruct record;
    record.setLastMessage(message(100, QStringLiteral("Сообщение 54 :Ангелочек: ура <b>x</b>")));
    QTextDocument* styled = record.styledText();
    ASSERT_NE(styled, nullptr);
    EXPECT_FALSE(styled->toPlainText().contains(QStringLiteral(":Ангелочек:")));
    EXPECT_TRUE(styled->toPlainText().contains(QStringLiteral("<b>x</b>"))); // a peer's tags are text
    int pictures = 0;
    // A picture is a fragment with an image format, and the plain text shows it as a mere
    // placeholder character, so counting pictures means walking the fragments of each block.
    for (QTextBlock block = styled->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            pictures += it.fragment().charFormat().isImageFormat() ? 1 : 0;
        }
    }
    EXPECT_EQ(pictures, 1);
}

TEST(ChatRowMessageView, TheLineThatPassesTheBottomIsCutIntoPlainText) {
    struct Case {
        QString text;
        bool cut;
        bool characterWrap;
    };
    const QString longWord = QString(80, QLatin1Char('x'));
    // The area is 1.5 line heights tall. A single line ends at 1.0 and fits; a second one spans
    // 1.0 to 2.0, passes 1.5 and is cut. The 80 letters offer no space to break at, hence the
    // character wrap.
    const Case cases[] = {
        {QStringLiteral("one"), false, false},
        {QStringLiteral("first line\nsecond line with words"), true, false},
        {QStringLiteral("first line\n") + longWord, true, true},
    };
    for (const Case& c : cases) {
        ChatsRootCellMsgView view;
        view.resize(120, 40);
        QTextDocument document;
        document.setDefaultFont(view.font());
        // The default document margin would push the lines down and spoil the count in line
        // heights.
        document.setDocumentMargin(0);
        document.setPlainText(c.text);
        document.setTextWidth(view.width());
        view.setStyledText(&document);
        const qreal lineHeight = view.fontMetrics().height();
        QImage canvas(120, 40, QImage::Format_ARGB32);
        QPainter painter(&canvas);
        const auto cut = view.drawStyledTextAtPoint(painter, QPointF(0, 0), QSizeF(120, lineHeight * 1.5));
        EXPECT_EQ(cut.has_value(), c.cut) << c.text.toStdString();
        if (cut) {
            EXPECT_EQ(cut->characterWrap, c.characterWrap) << c.text.toStdString();
            // The first line fits and is drawn as styled text, so the cut text has to start after
            // it.
            EXPECT_FALSE(cut->text.startsWith(QStringLiteral("first"))) << cut->text.toStdString();
        }
    }
}

} // namespace
