/*
 * Registers emoticons, presence pictures and the moods of extended statuses. Emoticons and moods
 * come down to choosing an emoji for a name or number and handing it to paintEmoji, while the
 * presence pictures are drawn here as a shaded shape with a white mark. The moods hang on one
 * ordered list: a mood's place in it gives the status number in the names of both its small and
 * its large picture.
 */
#include "Classes/uikit/artwork/artworkcatalogue.h"

#include "Classes/uikit/artwork/artworkpainting.h"
#include "Classes/uikit/text/emoticons.h"

#include <QHash>
#include <QPainter>
#include <QRadialGradient>

namespace uikit::art {

namespace {

// Gives the emoji for an emoticon's picture name, whether or not it ends in "_big", so "kiss" and
// "kiss_big" share one entry. The table is built on the first call and kept. A name it lacks gives
// an empty string.
QString emojiFor(const QString& emoticon) {
    static const QHash<QString, QString> emoji{
        {QStringLiteral("cantsay"), QStringLiteral("🤐")},
        {QStringLiteral("lips-sealed"), QStringLiteral("🤐")},
        {QStringLiteral("kiss"), QStringLiteral("😘")},
        {QStringLiteral("tongueout"), QStringLiteral("😛")},
        {QStringLiteral("inlove"), QStringLiteral("😍")},
        {QStringLiteral("angel"), QStringLiteral("😇")},
        {QStringLiteral("scream"), QStringLiteral("😱")},
        {QStringLiteral("cry"), QStringLiteral("😭")},
        {QStringLiteral("gross"), QStringLiteral("🤢")},
        {QStringLiteral("sad"), QStringLiteral("🙁")},
        {QStringLiteral("gasp"), QStringLiteral("😮")},
        {QStringLiteral("surprised"), QStringLiteral("😲")},
        {QStringLiteral("lol"), QStringLiteral("😄")},
        {QStringLiteral("laughing"), QStringLiteral("😆")},
        {QStringLiteral("money-mouth"), QStringLiteral("🤑")},
        {QStringLiteral("smile"), QStringLiteral("🙂")},
        {QStringLiteral("mad"), QStringLiteral("😠")},
        {QStringLiteral("undecided"), QStringLiteral("😕")},
        {QStringLiteral("cool"), QStringLiteral("😎")},
        {QStringLiteral("blinking"), QStringLiteral("😉")},
        {QStringLiteral("bomb"), QStringLiteral("💣")},
        {QStringLiteral("devil"), QStringLiteral("😈")},
        {QStringLiteral("drink"), QStringLiteral("🍺")},
        {QStringLiteral("tired"), QStringLiteral("😫")},
        {QStringLiteral("music"), QStringLiteral("🎵")},
        {QStringLiteral("blushing"), QStringLiteral("😊")},
        {QStringLiteral("sticktongueout"), QStringLiteral("😜")},
        {QStringLiteral("stop"), QStringLiteral("✋")},
        {QStringLiteral("thankyou"), QStringLiteral("🌹")},
        {QStringLiteral("thumbsup"), QStringLiteral("👍")},
    };
    // A copy, because chop changes the string in place and the argument is const.
    QString base = emoticon;
    if (base.endsWith(QLatin1String("_big"))) {
        base.chop(4);
    }
    return emoji.value(base);
}

} // namespace

void Catalogue::addEmoticons() {
    for (const QString& name : text::allEmoticonImageNames()) {
        const QString emoji = emojiFor(name);
        const bool big = name.endsWith(QLatin1String("_big"));
        // The name goes in with its "_big" ending, as the two sizes are separate pictures; the
        // ending decides between 22 and 18 points.
        add(name, big ? QSize(22, 22) : QSize(18, 18),
            [emoji](QPainter& p, const QRectF& r) { paintEmoji(p, r, emoji); });
    }
}

// Presence pictures: KVIM round, UVO rounded square; the moods of extended statuses as small emoji.
void Catalogue::addStatuses() {
    // What a presence picture shows, apart from its outline: Online and Chat share a fill and
    // differ by the mark, while Offline, like Online, has no mark.
    enum class Look { Online, Away, Busy, Invisible, Chat, Offline };
    // Makes the painter for one look and outline. It picks the fill, draws the shaded shape with a
    // white rim and then puts the mark on top, so the mark has to stay last.
    const auto paintStatus = [](Look look, bool square) {
        return [look, square](QPainter& p, const QRectF& r) {
            p.setRenderHint(QPainter::Antialiasing);
            const QRectF d = r.adjusted(2, 2, -2, -2);
            QColor fill;
            // There is no default case: a look added to the enum needs its own case here, or the
            // fill stays an invalid colour.
            switch (look) {
            case Look::Online:
            case Look::Chat:
                fill = pal::green;
                break;
            case Look::Away:
                fill = QColor(0xF0, 0xA8, 0x30);
                break;
            case Look::Busy:
                fill = pal::red;
                break;
            case Look::Invisible:
                fill = QColor(0xC9, 0xD1, 0xD8);
                break;
            case Look::Offline:
                fill = QColor(0xA5, 0xA9, 0xAD);
                break;
            }
            // The shape is 12 points wide, so the light spot sits 2.4 points up and left of the
            // middle and the shade spreads over 9.6.
            QRadialGradient g(d.center() - QPointF(d.width() * 0.2, d.height() * 0.2), d.width() * 0.8);
            g.setColorAt(0, fill.lighter(135));
            g.setColorAt(1, fill.darker(110));
            p.setPen(QPen(Qt::white, 1.2));
            p.setBrush(g);
            if (square) {
                p.drawRoundedRect(d, 3, 3);
            } else {
                p.drawEllipse(d);
            }
            p.setPen(QPen(Qt::white, 1.4, Qt::SolidLine, Qt::RoundCap));
            const QPointF c = d.center();
            // The marks are offsets in points from the centre: two clock hands for Away, a bar 6
            // long for Busy, three dots for Chat and a white disc of radius 2 for Invisible.
            if (look == Look::Away) {
                p.drawLine(c, c + QPointF(0, -3));
                p.drawLine(c, c + QPointF(2.5, 1));
            } else if (look == Look::Busy) {
                p.drawLine(c - QPointF(3, 0), c + QPointF(3, 0));
            } else if (look == Look::Chat) {
                for (qreal dx : {-2.5, 0.0, 2.5}) {
                    // A point drawn with the round pen comes out as a dot 1.4 points wide, the
                    // width of the pen.
                    p.drawPoint(c + QPointF(dx, 0));
                }
            } else if (look == Look::Invisible) {
                p.setBrush(Qt::white);
                p.setPen(Qt::NoPen);
                p.drawEllipse(c, 2, 2);
            }
        };
    };
    // Ties each picture name to a look and an outline; "dnd" in one family and "busy" in the other
    // both mean Look::Busy.
    const struct {
        const char* name;
        Look look;
        bool square;
    } statuses[] = {
        {"status_kvim_online_tr", Look::Online, false},
        {"status_kvim_away_tr", Look::Away, false},
        {"status_kvim_dnd_tr", Look::Busy, false},
        {"status_kvim_invisible_tr", Look::Invisible, false},
        {"status_kvim_chat_tr", Look::Chat, false},
        {"status_kvim_offline_tr", Look::Offline, false},
        {"korvel-offline", Look::Offline, false},
        {"status_uvo_online_tr", Look::Online, true},
        {"status_uvo_away_tr", Look::Away, true},
        {"status_uvo_busy_tr", Look::Busy, true},
        {"status_uvo_invisible_tr", Look::Invisible, true},
        {"status_uvo_offline_tr", Look::Offline, true},
    };
    for (const auto& st : statuses) {
        add(QString::fromLatin1(st.name), {16, 16}, paintStatus(st.look, st.square));
    }
    // The order is the meaning: the entry at index i belongs to status number i + 6, so these 48
    // entries cover 6 to 53. Add new ones at the end, since one put in the middle would shift
    // every later number in both loops that read the list.
    const QStringList moods{
        QStringLiteral("😠"),    QStringLiteral("🛁"),    QStringLiteral("😫"),    QStringLiteral("🎉"),
        QStringLiteral("🍺"),    QStringLiteral("🤔"), QStringLiteral("🍽"), QStringLiteral("📺"),
        QStringLiteral("👫"),    QStringLiteral("☕"),    QStringLiteral("🎧"),    QStringLiteral("💼"),
        QStringLiteral("🎬"),    QStringLiteral("😄"),    QStringLiteral("📞"),    QStringLiteral("🎮"),
        QStringLiteral("📚"),    QStringLiteral("🛍"), QStringLiteral("🤒"), QStringLiteral("😴"),
        QStringLiteral("🏄"),    QStringLiteral("🌐"),    QStringLiteral("💻"),    QStringLiteral("⌨"),
        QStringLiteral("🧺"), QStringLiteral("🍳"),    QStringLiteral("🚬"),    QStringLiteral("😍"),
        QStringLiteral("🚶"),    QStringLiteral("🏖"), QStringLiteral("🚗"),    QStringLiteral("📖"),
        QStringLiteral("🎤"),    QStringLiteral("🎨"),    QStringLiteral("🏋"), QStringLiteral("🥱"),
        QStringLiteral("😢"),    QStringLiteral("😲"),    QStringLiteral("⏳"),    QStringLiteral("📷"),
        QStringLiteral("✈"),    QStringLiteral("🤝"), QStringLiteral("💭"),    QStringLiteral("🧳"),
        QStringLiteral("🌴"),    QStringLiteral("🥂"), QStringLiteral("🧘"), QStringLiteral("🛋")};
    for (int i = 0; i < moods.size(); ++i) {
        const QString emoji = moods[i];
        // The number is padded to two digits with zeros: index 0 gives "status_kvim_x06_tr" and
        // index 47 gives "status_kvim_x53_tr".
        add(QStringLiteral("status_kvim_x%1_tr").arg(i + 6, 2, 10, QChar(u'0')), {16, 16},
            [emoji](QPainter& p, const QRectF& r) { paintEmoji(p, r, emoji); });
    }
    // Two UVO moods name pictures below the KVIM moods: "status_4" (sick) and "status_5" (at home).
    for (const auto& [number, emoji] :
         {std::pair{4, QStringLiteral("🤒")}, std::pair{5, QStringLiteral("🏠")}}) {
        // The names become "status_kvim_x04_tr" and "status_kvim_x05_tr", just below the list's
        // first number, so they can't clash with the ones added above.
        add(QStringLiteral("status_kvim_x%1_tr").arg(number, 2, 10, QChar(u'0')), {16, 16},
            [emoji](QPainter& p, const QRectF& r) { paintEmoji(p, r, emoji); });
    }
    // The large X-status pictures of a contact's card, by the status number: the same faces, and two
    // more for the numbers below the moods.
    for (int number = 4; number < 6 + int(moods.size()); ++number) {
        // Numbers from 6 up read the list. 4 and 5 have to be caught first, as they would give the
        // indexes -2 and -1; their faces here differ from those of the small pictures with the
        // same numbers.
        const QString emoji = number >= 6   ? moods[number - 6]
                              : number == 4 ? QStringLiteral("😊")
                                            : QStringLiteral("😎");
        // The same two-digit padding, so the names run from "TivraX04" to "TivraX53", 50 pictures
        // in all.
        add(QStringLiteral("TivraX%1").arg(number, 2, 10, QChar(u'0')), {32, 32},
            [emoji](QPainter& p, const QRectF& r) { paintEmoji(p, r, emoji); });
    }
}

} // namespace uikit::art
