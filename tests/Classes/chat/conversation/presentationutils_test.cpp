// The texts and pictures of rows: byte counts and progress, clip lengths, fitting and thumbnails, the
// composed texts of service rows, and status posts in a reused cell.
#include "Classes/bridge/accounts/objcimprofile.h"
#include "Classes/chat/conversation/cellpresenters.h"
#include "Classes/chat/conversation/chatviews.h"
#include "Classes/chat/conversation/mcchatcellfactory.h"
#include "Classes/chat/conversation/mcchatcelluicache.h"
#include "Classes/chat/conversation/mcchatconversationtablecell.h"
#include "Classes/chat/conversation/mcmessagepresentationutils.h"
#include "Classes/chat/screen/wholetextscreen.h"
#include "Classes/contacts/buddy.h"
#include "Classes/uikit/strings/localization.h"
#include "tests/Classes/chat/conversation/chatrowstestsupport.h"

#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QTextDocument>
#include <cstdlib>

using namespace chatrowstest;
using uikit::loc;
using U = MCMessagePresentationUtils;

TEST(PresentationUtils, ByteCountsProgressAndClipLengths) {
    EXPECT_EQ(U::fileSizeRangeByByteCount(1023), FileSizeRange::Bytes);
    EXPECT_EQ(U::fileSizeRangeByByteCount(1024), FileSizeRange::Kilobytes);
    EXPECT_EQ(U::fileSizeRangeByByteCount(1048576), FileSizeRange::Megabytes);
    EXPECT_EQ(U::stringForByteCountTotal(1023), QStringLiteral("1023 ") + loc(QStringLiteral("B")));
    EXPECT_EQ(U::stringForByteCountTotal(1536), QStringLiteral("2 ") + loc(QStringLiteral("KB")));
    EXPECT_EQ(U::stringForByteCountTotal(0), QString());
    // The unit once when amount and total share it, twice when they do not.
    const QString of = loc(QStringLiteral("of"));
    EXPECT_EQ(U::progressLabelTextForAmount(1310720, 2621440),
              QStringLiteral("%1 %2 %3 %4")
                  .arg(QLocale().toString(1.25, 'f', 2), of, QLocale().toString(2.5, 'f', 1),
                       loc(QStringLiteral("MB"))));
    EXPECT_TRUE(U::progressLabelTextForAmount(5, 0).isEmpty());
    EXPECT_TRUE(U::progressLabelTextForAmount(524288, 2621440).contains(loc(QStringLiteral("KB"))));

    const auto clip = [](std::uint32_t seconds, bool outgoing) {
        MCMsgPtr m = MCMsg::create();
        m->setType(501);
        m->setIsOutgoing(outgoing);
        m->setOperationInfo(outgoing
                                ? QVariantMap{{"fileDescriptor", QVariantMap{{"clipDuration", seconds}}}}
                                : QVariantMap{{"fileHostInfo", QVariantMap{{"hostClipDuration", seconds}}}});
        return U::messageClipLengthString(*m);
    };
    EXPECT_EQ(clip(59, true), QStringLiteral("0:59"));
    EXPECT_EQ(clip(60, false), QStringLiteral("1:00"));
    EXPECT_EQ(clip(3723, true), QStringLiteral("1:02:03"));
    EXPECT_TRUE(clip(0, true).isEmpty());

    MCMsgPtr file = MCMsg::create();
    file->setType(510);
    file->setAmount(1000);
    file->setTotal(1000);
    file->setFileMessageState(MCFileMessageState::Upload);
    EXPECT_DOUBLE_EQ(U::messageProgressPercents(*file), 0.95);
    file->setFileMessageState(MCFileMessageState::SendFileUrl);
    EXPECT_DOUBLE_EQ(U::messageProgressPercents(*file), 0.99);
}

TEST(PresentationUtils, PicturesFitTheirBoxAndThumbnailsNeverBecomeHuge) {
    EXPECT_EQ(U::compatibleImageViewSizeForImageSize({400, 100}, {175, 132}), QSizeF(175, 44));
    EXPECT_EQ(U::compatibleImageViewSizeForImageSize({100, 100}, {175, 132}), QSizeF(100, 100));
    EXPECT_EQ(U::compatibleImageViewSizeForImageSize({350, 100}, {100, 50}), QSizeF(100, 29));
    EXPECT_EQ(U::compatibleImageViewSizeForImageSize({0, 100}, {100, 50}), QSizeF(0, 0));

    // A picture one pixel wide and 20,000 high is cut first: the thumbnail is of the chat's size.
    QImage tall(1, 20000, QImage::Format_RGB32);
    tall.fill(Qt::red);
    const QImage thumb = U::thumbnailOfImage(tall, uikit::ImageOrientation::Up, QSizeF(175, 132), true, 2);
    EXPECT_EQ(thumb.size(), QSize(350, 264));
    EXPECT_TRUE(U::thumbnailOfImage(QImage(), false).isNull());
    EXPECT_TRUE(U::thumbnailOfImage(QImage(10, 0, QImage::Format_RGB32), uikit::ImageOrientation::Up,
                                    QSizeF(175, 132), true)
                    .isNull());
    // A very wide picture keeps its height and loses equal parts at both sides.
    QImage wide(1000, 100, QImage::Format_RGB32);
    wide.fill(Qt::white);
    for (int y = 0; y < 100; ++y) {
        wide.setPixel(0, y, qRgb(255, 0, 0));
        wide.setPixel(999, y, qRgb(0, 0, 255));
    }
    const QImage cut = U::thumbnailOfImage(wide, uikit::ImageOrientation::Up, QSizeF(175, 132), false);
    EXPECT_EQ(cut.size(), QSize(175, 100));
    // A small picture stays as it is unless fitting is forced.
    QImage small(50, 40, QImage::Format_RGB32);
    EXPECT_EQ(U::thumbnailOfImage(small, uikit::ImageOrientation::Up, QSizeF(175, 132), false).size(),
              QSize(50, 40));

    // A photo stored on its side comes back upright and whole.
    QImage side(300, 200, QImage::Format_RGB32);
    side.fill(Qt::green);
    const QImage upright = U::getUpOrientatedImageFromImage(side, uikit::ImageOrientation::Right);
    EXPECT_EQ(upright.size(), QSize(200, 300));
    EXPECT_EQ(U::getUpOrientatedImageFromImage(side, uikit::ImageOrientation::Up).size(), QSize(300, 200));
    EXPECT_TRUE(U::getUpOrientatedImageFromImage(QImage(), uikit::ImageOrientation::Right).isNull());
}

namespace {
class ServiceTextTest : public ChatRowsFixture {};
} // namespace

TEST_F(ServiceTextTest, ComposedTextsEscapeWhatPeersChose) {
    const std::shared_ptr<Buddy> room = contact(QStringLiteral("room@conference.example.test"), true);
    const std::shared_ptr<Buddy> maria = contact(QStringLiteral("maria@example.test"));
    maria->setNickName(QStringLiteral("<i>Мария</i>"));
    const auto service = [&](const std::shared_ptr<Buddy>& peer, MCMsgType type, bool out,
                             const QVariantMap& op = {}) {
        MCMsgPtr m = message(peer, QStringLiteral("<b>привет</b>"), out, now(), MCMsgState::Received, type);
        if (!op.isEmpty()) {
            m->setOperationInfo(op);
        }
        return ServiceTextIMRowCustomData::composedText(*m);
    };
    const QString request = service(maria, MCMsgType::AuthRequest, false);
    EXPECT_EQ(request, QStringLiteral("<b>&lt;i&gt;Мария&lt;/i&gt;</b><br/>&lt;b&gt;привет&lt;/b&gt;"));
    EXPECT_EQ(service(maria, MCMsgType::WakeUp, false),
              QStringLiteral("<b>&lt;i&gt;Мария&lt;/i&gt;</b> ") +
                  loc(QStringLiteral("_user_trying_to_wake_you_up")));
    EXPECT_TRUE(service(maria, MCMsgType::WakeUp, true)
                    .startsWith(QStringLiteral("<b>") + loc(QStringLiteral("_you"))));

    const QVariantMap one{{"conference_participants", QStringList{QStringLiteral("<olga>")}}};
    const QString added = service(room, MCMsgType::ParticipantAdd, false, one);
    EXPECT_EQ(added, loc(QStringLiteral("_added_to_conference")) + u' ' + loc(QStringLiteral("_of_user")) +
                         QStringLiteral(" <b>&lt;olga&gt;</b>"));
    const QVariantMap two{{"conference_participants", QStringList{QStringLiteral("a"), QStringLiteral("b")}}};
    EXPECT_TRUE(service(room, MCMsgType::ParticipantDelete, false, two)
                    .endsWith(loc(QStringLiteral("_of_users")) + QStringLiteral(" <b>a</b>, <b>b</b>")));
    // Conference events name the user by the account's login.
    const QVariantMap own{{"conference_participants", QStringList{account->loginUid()}}};
    EXPECT_EQ(
        service(room, MCMsgType::ParticipantAdd, false, own),
        QString(loc(QStringLiteral("_added_to_conference_format")))
            .replace(QStringLiteral("%@"), QStringLiteral("<b>") + loc(QStringLiteral("_of_you")) + "</b>"));
    MCMsgPtr left = message(room, QString(), false, now(), MCMsgState::Received, MCMsgType::ParticipantLeft);
    left->setParticipantUid(account->loginUid());
    EXPECT_EQ(ServiceTextIMRowCustomData::composedText(*left),
              QStringLiteral("<b>") + loc(QStringLiteral("_you")) + QStringLiteral("</b> ") +
                  loc(QStringLiteral("_you_left_conference_suffix")));
    // A notice of its own kind shows the message's own text, safely.
    EXPECT_TRUE(service(maria, MCMsgType::Notice, false).isEmpty());
    ServiceTextIMRowCustomData data;
    EXPECT_FALSE(data.getPlainTextForMessage(
                         *message(maria, "<b>x</b>", false, now(), MCMsgState::Received, MCMsgType::Notice))
                     .contains(QStringLiteral("<b>x")));
}

TEST_F(ServiceTextTest, AReusedCellQuotesThePostOfItsOwnRow) {
    const std::shared_ptr<Buddy> maria = contact(QStringLiteral("maria@example.test"));
    const auto reply = [&](const QString& quoted) {
        MCMsgPtr m =
            message(maria, QStringLiteral("ответ"), true, now(), MCMsgState::Sent, MCMsgType::Micropost);
        KVMessage row = m->row();
        KVMicropostMessage post;
        post.replyPostSenderNickName = QStringLiteral("Мария");
        post.replyPostText = quoted;
        row.micropost = post;
        m->setFields(row);
        return m;
    };
    MCChatConversationTableCell cell;
    cell.resize(360, 200);
    RowItemData first(reply(QStringLiteral("первая запись")));
    RowItemData second(reply(QStringLiteral("вторая запись")));
    for (RowItemData* row : {&first, &second}) {
        cell.adjustAfterGetForItem(row, 0, RowNeighbourType::OutsideEdit, RowNeighbourType::OutsideEdit);
        cell.adjustBeforeDisplayForItem(row);
        auto* post = dynamic_cast<KVChatMicroPostCellPresenter*>(cell.currentPresenter());
        ASSERT_TRUE(post);
        auto* quote = cell.findChild<QPushButton*>(QStringLiteral("micropostQuote"));
        ASSERT_TRUE(quote);
        EXPECT_EQ(quote->toolTip(), post->quoteButtonTitle());
        EXPECT_TRUE(quote->toolTip().endsWith(row == &first ? QStringLiteral("первая запись")
                                                            : QStringLiteral("вторая запись")));
        // An outgoing reply shows no answer or web button.
        EXPECT_FALSE(cell.findChild<QPushButton*>(QStringLiteral("micropostAnswer"))->isVisibleTo(&cell));
    }
}

TEST_F(ServiceTextTest, APostsTextStandsUnderItsCaptionOrQuoteAlsoInACellNotShownYet) {
    const std::shared_ptr<Buddy> maria = contact(QStringLiteral("maria@example.test"));
    for (const bool outgoing : {false, true}) {
        MCMsgPtr m = message(maria, QStringLiteral("Уехала на дачу"), outgoing, now(),
                             outgoing ? MCMsgState::Sent : MCMsgState::Received, MCMsgType::Micropost);
        KVMessage fields = m->row();
        KVMicropostMessage post;
        post.replyPostSenderNickName = QStringLiteral("Мария");
        post.replyPostText = QStringLiteral("Кто со мной на дачу в субботу утром, пока не начался дождь?");
        fields.micropost = post;
        m->setFields(fields);
        // A table lays a row out before it shows it.
        MCChatConversationTableCell cell;
        cell.resize(360, 200);
        RowItemData row(m);
        cell.adjustAfterGetForItem(&row, 0, RowNeighbourType::OutsideEdit, RowNeighbourType::OutsideEdit);
        cell.adjustBeforeDisplayForItem(&row);
        // The panel holds the caption (10) or the quote (16) on top and the text view (99) under it.
        QWidget* panel = viewWithTag(&cell, 9);
        ASSERT_TRUE(panel);
        QWidget* top = viewWithTag(panel, outgoing ? 16 : 10);
        QWidget* text = viewWithTag(panel, 99);
        ASSERT_TRUE(top && text) << outgoing;
        EXPECT_FALSE(top->isHidden()) << outgoing;
        EXPECT_GE(text->y(), top->geometry().bottom() + 1 + 10) << (outgoing ? "quote" : "caption");
        EXPECT_EQ(text->x(), 17);
        if (auto* quote = qobject_cast<QPushButton*>(top)) {
            // A quote too long for its line ends in an ellipsis, icon and title within the panel.
            EXPECT_TRUE(quote->text().endsWith(QChar(0x2026))) << quote->text().toStdString();
            EXPECT_LE(quote->width(), 216);
            EXPECT_LE(QFontMetrics(quote->font()).horizontalAdvance(quote->text()) +
                          quote->iconSize().width() + 4,
                      quote->width());
        }
    }
}

// A photo row keeps no picture of its own: what a reused cell paints comes from the row's thumbnail file,
// also when the file arrives after the row was first shown, when the row comes back after so many others
// that its picture has left the chats' cache, and when the file is written anew with a better picture.
TEST_F(ServiceTextTest, APhotoRowPaintsTheThumbnailOfItsFileWheneverItIsShown) {
    const std::shared_ptr<Buddy> maria = contact(QStringLiteral("maria@example.test"));
    const auto thumbnail = [&](int i) { return dir.filePath(QStringLiteral("thumb%1.jpg").arg(i)); };
    const auto writeThumbnail = [&](int i, QColor colour) {
        QImage picture(175, 132, QImage::Format_RGB32);
        picture.fill(colour);
        ASSERT_TRUE(picture.save(thumbnail(i), "JPEG"));
    };
    const auto photo = [&](int i) {
        MCMsgPtr m = message(maria, QStringLiteral("http://files.kvim.test/get/code%1").arg(i), false, now(),
                             MCMsgState::Received, MCMsgType::Photo);
        m->setFileMessageState(MCFileMessageState::Done);
        m->setOperationInfo({{QStringLiteral("fileDescriptor"),
                              QVariantMap{{QStringLiteral("thumbnailPath"), thumbnail(i)}}}});
        return m;
    };
    MCChatConversationTableCell cell;
    cell.resize(360, 200);
    // The share of the cell painted in about this colour.
    const auto painted = [&](QColor colour) {
        QImage shot(cell.size(), QImage::Format_RGB32);
        shot.fill(Qt::white);
        cell.render(&shot);
        int near = 0;
        for (int y = 0; y < shot.height(); ++y) {
            for (int x = 0; x < shot.width(); ++x) {
                const QColor c = shot.pixelColor(x, y);
                near += std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) +
                            std::abs(c.blue() - colour.blue()) <
                        40;
            }
        }
        return double(near) / (shot.width() * shot.height());
    };
    const auto show = [&](RowItemData& row) {
        cell.adjustAfterGetForItem(&row, 0, RowNeighbourType::OutsideEdit, RowNeighbourType::OutsideEdit);
        cell.adjustBeforeDisplayForItem(&row);
    };

    RowItemData first(photo(0));
    show(first);
    EXPECT_LT(painted(Qt::red), 0.01) << "no thumbnail file yet";
    writeThumbnail(0, Qt::red);
    cell.adjustForUpdate(MCRowUpdateReason::ThumbnailReady, &first);
    EXPECT_GT(painted(Qt::red), 0.1) << "the thumbnail arrived";

    // Twelve screens of other photos, each with a picture of its own, then the first row again.
    std::vector<std::unique_ptr<RowItemData>> others;
    for (int i = 1; i <= 60; ++i) {
        writeThumbnail(i, Qt::blue);
        others.push_back(std::make_unique<RowItemData>(photo(i)));
        show(*others.back());
    }
    EXPECT_GT(painted(Qt::blue), 0.1);
    show(first);
    EXPECT_GT(painted(Qt::red), 0.1) << "back in sight";
    EXPECT_LT(painted(Qt::blue), 0.01);

    // A better thumbnail written later at the same path replaces the one shown.
    const QDateTime written = QFileInfo(thumbnail(0)).lastModified();
    writeThumbnail(0, Qt::green);
    QFile file(thumbnail(0));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(written.addSecs(5), QFileDevice::FileModificationTime));
    file.close();
    show(*others.front());
    show(first);
    EXPECT_GT(painted(Qt::green), 0.1) << "written anew";
}

// Whatever a peer sends, a row lays out a bounded text, and the whole text is a tap away in paragraphs
// that are each laid out on their own.
TEST_F(ServiceTextTest, AVeryLongTextIsShownInPartAndWholeOnItsOwnScreen) {
    const std::shared_ptr<Buddy> maria = contact(QStringLiteral("maria@example.test"));
    const QString word = QString(300000, u'ж');
    const QString smiles = QStringLiteral(":-) ").repeated(30000);
    const QString tags = QStringLiteral("<b>").repeated(200000);
    const QString lines = QStringLiteral("строка\n").repeated(5000);
    for (const QString& text : {word, smiles, tags, lines}) {
        const MCMsgPtr m = message(maria, text, false, now(), MCMsgState::Received);
        MCTextIMRowItemCustomData data;
        // The markup that is laid out: a bounded part of the text, never the whole.
        const QString xhtml = data.getPlainTextForMessage(*m);
        ASSERT_LT(xhtml.size(), MCTextIMRowItemCustomData::kRowTextLimit * 40) << text.left(8).toStdString();
        EXPECT_TRUE(xhtml.contains(QLatin1String(ChatMsgView::kWholeTextLink)));
        EXPECT_GT(data.prepareStyledTextOfMessage(*m, 250, 15, false), 0);
        const QTextDocument& doc = *data.styledText();
        EXPECT_LE(doc.characterCount(), MCTextIMRowItemCustomData::kRowTextLimit + 40);
        EXPECT_TRUE(doc.toPlainText().endsWith(loc(QStringLiteral("_chat_text_show_all"))));

        // The whole text, in paragraphs of a bounded length that make up the text again.
        const QStringList paragraphs = chatscreen::WholeTextScreen::paragraphs(text);
        qsizetype longest = 0;
        for (const QString& p : paragraphs) {
            longest = std::max(longest, p.size());
        }
        EXPECT_LE(longest, chatscreen::WholeTextScreen::kParagraphLimit);
        EXPECT_EQ(paragraphs.join(QString()), QString(text).remove(u'\n'));
    }
    // A text within the limit is shown whole; a cut never splits a character in two.
    const QString whole = QStringLiteral("Привет :)");
    EXPECT_FALSE(MCTextIMRowItemCustomData()
                     .getPlainTextForMessage(*message(maria, whole, false, now(), MCMsgState::Received))
                     .contains(QLatin1String(ChatMsgView::kWholeTextLink)));
    // A peer's direction overrides do not reorder the row's text.
    const QString evil = QString::fromUtf16(u"\u202Eevil\u202C.exe");
    MCTextIMRowItemCustomData evilRow;
    EXPECT_GT(evilRow.prepareStyledTextOfMessage(*message(maria, evil, false, now(), MCMsgState::Received),
                                                 250, 15, false),
              0);
    EXPECT_EQ(evilRow.styledText()->toPlainText(), QStringLiteral("evil.exe"));
    const QString emoji = QStringLiteral("😀").repeated(5000);
    const qsizetype end = MCTextIMRowItemCustomData::rowTextEnd(emoji);
    EXPECT_LE(end, MCTextIMRowItemCustomData::kRowTextLimit);
    EXPECT_TRUE(emoji.at(end - 1).isLowSurrogate());
}
