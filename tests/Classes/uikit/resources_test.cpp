// Every text key and picture name that the app's code names exists, and every text is Russian. Names put
// together at run time (a literal followed by "+") are checked where the kit builds them.
#include "Classes/uikit/appearance/appearancemanager.h"
#include "Classes/uikit/artwork/artwork.h"
#include "Classes/uikit/strings/localization.h"
#include "Classes/uikit/text/emoticons.h"
#include "tests/support/testsupport.h"

#include <QDirIterator>
#include <QFile>
#include <QFontInfo>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QRegularExpression>
#include <QSet>
#include <QSvgRenderer>
#include <QtMath>
#include <gtest/gtest.h>
#include <thread>

using namespace uikit;

namespace {

// The scan reads the source tree itself, not anything bundled into the program. Paths come in
// whatever order the directory walk gives them, so callers must not rely on it.
QStringList appSources() {
    QStringList files;
    QDirIterator it(tivra::test::sourceDir() + QStringLiteral("/Classes"),
                    {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        files.append(it.next());
    }
    return files;
}

// Runs `re` over every source and collects capture group 1 of each match, so a pattern must keep
// the wanted text in its first group. Each result carries its file's name for the failure message,
// as in `Save  (menu.cpp)`, and has to go through nameOf() before it is looked up. Duplicates stay
// in the list.
QStringList captures(const QRegularExpression& re) {
    QStringList found;
    for (const QString& path : appSources()) {
        QFile file(path);
        // A file that cannot be opened adds nothing and fails nothing here.
        if (!file.open(QIODevice::ReadOnly)) {
            continue;
        }
        const QString text = QString::fromUtf8(file.readAll());
        for (auto it = re.globalMatch(text); it.hasNext();) {
            QString value = it.next().captured(1);
            // The literal is read as source text, where a newline is still a backslash and an n,
            // while the lookup needs the character itself. Pairs of backslashes are folded last,
            // so that a backslash they leave is not read again as the start of another escape.
            value.replace(QLatin1String("\\n"), QLatin1String("\n"));
            value.replace(QLatin1String("\\\""), QLatin1String("\""));
            value.replace(QLatin1String("\\\\"), QLatin1String("\\"));
            found.append(value + QStringLiteral("  (") + QFileInfo(path).fileName() + u')');
        }
    }
    return found;
}

// Cuts at the last separator, so a key that holds one itself survives: `a  (b)  (menu.cpp)` gives
// `a  (b)`. With no separator the index is -1 and left() returns the whole string.
QString nameOf(const QString& capture) {
    return capture.left(capture.lastIndexOf(QLatin1String("  (")));
}

// One letter from U+0400 to U+04FF is enough, so a text that mixes Cyrillic with Latin names
// passes.
bool hasCyrillic(const QString& s) {
    for (QChar c : s) {
        if (c.unicode() >= 0x400 && c.unicode() <= 0x4FF) {
            return true;
        }
    }
    return false;
}

// A format made only of placeholders and punctuation («%@ (%@): %@») has nothing to translate.
bool hasWords(const QString& s) {
    // Covers printf and Objective-C forms (`%@`, `%ld`, `%1$d`, `%.2f`) and Qt's `%1`. They must
    // go before letters are looked for, or the d of `%d` would count as a word: `%1$d / %2$d`
    // leaves only ` / `, which has none.
    static const QRegularExpression placeholders(QStringLiteral("%(\\d+\\$)?(@|l?[dsufi]|\\.\\d+f)|%\\d+"));
    QString rest = s;
    rest.remove(placeholders);
    return std::any_of(rest.begin(), rest.end(), [](QChar c) { return c.isLetter(); });
}

} // namespace

// Checks in two directions: from the code to the table, then over the whole table, so that a text
// no call names is still looked at.
TEST(Resources, EveryTextKeyInTheCodeHasARussianText) {
    // loc("key") and loc(QStringLiteral("key")), each closed right after the literal.
    static const QRegularExpression wrapped(
        QStringLiteral("\\bloc\\(\\s*(?:QStringLiteral|QLatin1String|QString::fromUtf8|QString::fromLatin1)"
                       "\\(\\s*u?\"((?:[^\"\\\\]|\\\\.)*)\"\\s*\\)\\s*\\)"));
    // An escaped character is taken as one unit, so a key such as `say \"yes\"` is captured up to
    // its real closing quote instead of ending at the first inner one.
    static const QRegularExpression bare(QStringLiteral("\\bloc\\(\\s*u?\"((?:[^\"\\\\]|\\\\.)*)\"\\s*\\)"));
    const QStringList keys = captures(wrapped) + captures(bare);
    // With no keys the loop below would pass without checking anything, so the test stops here
    // instead.
    ASSERT_FALSE(keys.isEmpty()) << "the scan found no text keys at all";
    QStringList missing;
    for (const QString& key : keys) {
        if (!Localization::instance().contains(nameOf(key))) {
            missing.append(key);
        }
    }
    EXPECT_TRUE(missing.isEmpty()) << "keys without a text: "
                                   << missing.join(QStringLiteral(", ")).toStdString();

    QStringList notRussian;
    for (const QString& key : Localization::instance().keys()) {
        const QString text = Localization::instance().text(key);
        // A text fails when it is blank, or when words are left in it and none of its letters is
        // Cyrillic. The one key named here is excused from the second rule only; a blank text
        // would still be reported for it.
        if (text.trimmed().isEmpty() ||
            (!hasCyrillic(text) && hasWords(text) && key != QLatin1String("[GEO] %@"))) {
            notRussian.append(key);
        }
    }
    EXPECT_TRUE(notRussian.isEmpty())
        << "texts that are not Russian: " << notRussian.join(QStringLiteral(", ")).toStdString();
}

TEST(Resources, EveryPictureTheCodeNamesIsDrawn) {
    static const QRegularExpression png(QStringLiteral("\"([A-Za-z0-9_.@-]+\\.png)\""));
    // The comma or bracket required after the literal leaves out names continued with "+". No
    // extension is asked for, so names without `.png` are found too. A `.png` name inside such a
    // call matches both patterns, which at worst lists it twice in the message.
    static const QRegularExpression named(
        QStringLiteral("(?:Artwork::image|imageNamed|imageForKey|pictureNamed)\\(\\s*QStringLiteral\\(\"([^"
                       "\"]+)\"\\)\\s*[,)]"));
    QStringList missing;
    for (const QString& capture : captures(png) + captures(named)) {
        QString name = nameOf(capture);
        // A scheme key is not a picture's name, so it is resolved first and the picture it leads
        // to must exist. The message keeps the key as the code spells it, with its file.
        if (name.startsWith(u'.')) {
            name = AppearanceManager::sharedManager().imageNameForKey(name); // a scheme key
        }
        if (!Artwork::contains(name)) {
            missing.append(capture);
        }
    }
    // Names the code builds: bar buttons, tabs, styled buttons and emoticons.
    const AppearanceManager& am = AppearanceManager::sharedManager();
    for (int type = 0; type <= 10; ++type) {
        // The three low bits of `flags` are the call's three booleans, so 0 to 7 walks every
        // combination: 5 gives true, false, true. With 11 types that makes 88 names.
        for (int flags = 0; flags < 8; ++flags) {
            const QString name = am.navigationButtonImageName(type, flags & 1, flags & 2, flags & 4);
            if (!Artwork::contains(name)) {
                missing.append(name);
            }
        }
    }
    for (const QString& tab : {QStringLiteral("contacts"), QStringLiteral("chats"), QStringLiteral("calls"),
                               QStringLiteral("profile")}) {
        for (const QString& name : am.tabImageNames(tab)) {
            if (!Artwork::contains(name)) {
                missing.append(name);
            }
        }
    }
    // Extended statuses of KVIM accounts are numbered 6 to 53.
    for (int index = 6; index <= 53; ++index) {
        // The picture's number is padded to two digits and the text key's is not: index 6 needs
        // `status_kvim_x06_tr.png` but `status_6`.
        const QString name = QStringLiteral("status_kvim_x%1_tr.png").arg(index, 2, 10, QChar(u'0'));
        if (!Artwork::contains(name)) {
            missing.append(name);
        }
        if (!Localization::instance().contains(QStringLiteral("status_%1").arg(index))) {
            missing.append(QStringLiteral("status_%1").arg(index));
        }
    }
    for (const QString& name : text::allEmoticonImageNames()) {
        // Emoticon names come without an extension, and the catalogue must know each under both
        // its plain and its doubled name.
        for (const QString& file :
             QStringList{name + QStringLiteral(".png"), name + QStringLiteral("@2x.png")}) {
            if (!Artwork::contains(file)) {
                missing.append(file);
            }
        }
    }
    EXPECT_TRUE(missing.isEmpty()) << "pictures that do not exist: "
                                   << missing.join(QStringLiteral(", ")).toStdString();
}

TEST(Resources, PicturesAreSharpAtEveryScale) {
    for (const QString& name : Artwork::knownNames()) {
        const QSize points = Artwork::pointSize(name);
        // At scale 2 the pixels are twice the points and the ratio says so, which keeps the size
        // on screen the same: 24 by 24 points become 48 by 48 pixels at ratio 2.
        const QImage two = Artwork::image(name, 2);
        // The size and pixel checks below need a real image, so a null one ends the test.
        ASSERT_FALSE(two.isNull()) << name.toStdString();
        EXPECT_EQ(two.size(), points * 2) << name.toStdString();
        EXPECT_EQ(two.devicePixelRatio(), 2);
        // Something is drawn: no picture is an empty box.
        bool painted = false;
        // `!painted` stands in both loop conditions, so the scan ends at the first pixel that is
        // not clear; only an empty picture is read to its end.
        for (int y = 0; y < two.height() && !painted; ++y) {
            for (int x = 0; x < two.width() && !painted; ++x) {
                painted = qAlpha(two.pixel(x, y)) > 0;
            }
        }
        EXPECT_TRUE(painted) << name.toStdString();
    }
    // An unknown name gives a null image, not a placeholder that could hide a misspelt name.
    EXPECT_TRUE(Artwork::image(QStringLiteral("no_such_picture.png")).isNull());
    // The suffix in the name alone selects ratio 2, as no scale is passed here.
    EXPECT_EQ(Artwork::image(QStringLiteral("smile_big@2x.png")).devicePixelRatio(), 2);
}

TEST(Resources, DrawingsPointTheWayTheyMean) {
    // Positions are fractions of the last column and row, so 0 and 1 are the edge pixels, no
    // sample falls outside, and the checks do not depend on the drawing's size. In a picture 11
    // pixels wide, 0.5 reads column 5.
    const auto ink = [](const QString& name, qreal fx, qreal fy) {
        const QImage image = Artwork::image(name, 1);
        return qAlpha(image.pixel(int(fx * (image.width() - 1)), int(fy * (image.height() - 1)))) > 0;
    };
    // An open group's triangle points down (ink at the bottom middle, none at the right middle); a folded
    // one points right.
    const QString open = QStringLiteral("jeans.contacts.header.folder.png");
    const QString folded = QStringLiteral("jeans.contacts.header.folder.turned.png");
    EXPECT_TRUE(ink(open, 0.5, 0.65));
    // With ink at 0.65 of the height and none at 0.95, the triangle has to stop short of the
    // picture's bottom edge.
    EXPECT_FALSE(ink(open, 0.5, 0.95));
    EXPECT_FALSE(ink(open, 0.1, 0.5));
    EXPECT_TRUE(ink(folded, 0.6, 0.5));
    EXPECT_FALSE(ink(folded, 0.1, 0.5));
    // An empty screen's hint is a bare arrow, not something that looks like a button: no fill around it.
    for (const QString& name : {QStringLiteral("arrow_points_right_button.png"),
                                QStringLiteral("arrow_points_center_buttons.png")}) {
        // Two opposite corners are sampled just inside the edge, where a button's filled
        // background would leave ink.
        EXPECT_FALSE(ink(name, 0.02, 0.02)) << name.toStdString();
        EXPECT_FALSE(ink(name, 0.98, 0.98)) << name.toStdString();
    }
}

TEST(Resources, EveryAreaTableAndDrawingInTheTreeIsLoaded) {
    // Each area keeps its own string table and its own folder of drawings; all of them are bundled.
    const QString root = tivra::test::sourceDir() + QStringLiteral("/resources");
    QStringList missing;
    // Tables are looked for directly in `strings`, without subfolders, while drawings further down
    // are looked for in nested folders as well.
    QDirIterator tables(root + QStringLiteral("/strings"), {QStringLiteral("*.json")}, QDir::Files);
    int tableCount = 0;
    QSet<QString> keys;
    while (tables.hasNext()) {
        QFile file(tables.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QString error;
        const auto part = Localization::parse(file.readAll(), &error);
        EXPECT_TRUE(error.isEmpty()) << file.fileName().toStdString() << ": " << error.toStdString();
        for (auto it = part.begin(); it != part.end(); ++it) {
            keys.insert(it.key());
            // The loaded table holds one text for a key, so when two files give different texts
            // for it, at least one of them differs from the loaded one and is reported. Two files
            // that agree pass.
            if (Localization::instance().text(it.key()) != it.value()) {
                missing.append(it.key() + QStringLiteral("  (") + QFileInfo(file).fileName() + u')');
            }
        }
        ++tableCount;
    }
    EXPECT_GE(tableCount, 1);
    // The table is made when the program is built: it holds no key that the files no longer give.
    const QStringList tableKeys = Localization::instance().keys();
    // Compared as sets, because neither the order of the keys nor the number of files that repeat
    // one matters. Equality catches a leftover key as well as a lost one.
    EXPECT_EQ(QSet<QString>(tableKeys.begin(), tableKeys.end()), keys);
    QDirIterator drawings(root + QStringLiteral("/images"), {QStringLiteral("*.svg")}, QDir::Files,
                          QDirIterator::Subdirectories);
    while (drawings.hasNext()) {
        // completeBaseName() drops only the last suffix. Drawing names contain dots:
        // `jeans.tabbar.svg` must give `jeans.tabbar`, where baseName() would give just `jeans`.
        const QString name = QFileInfo(drawings.next()).completeBaseName();
        if (!Artwork::contains(name)) {
            missing.append(name + QStringLiteral(".svg"));
        }
    }
    EXPECT_TRUE(missing.isEmpty()) << "not loaded, or given two texts: "
                                   << missing.join(QStringLiteral(", ")).toStdString();
}

TEST(Resources, EveryDrawingReadsAndKeepsTheSizeItStates) {
    // The catalogue takes a drawing's size from its root element and parses it when first painted.
    const QString root = tivra::test::sourceDir() + QStringLiteral("/resources/images");
    QDirIterator drawings(root, {QStringLiteral("*.svg")}, QDir::Files, QDirIterator::Subdirectories);
    int count = 0;
    while (drawings.hasNext()) {
        const QString path = drawings.next();
        const QString name = QFileInfo(path).completeBaseName();
        // This renderer reads the file from the source tree, so its size is a measure independent
        // of what the catalogue holds.
        QSvgRenderer renderer(path);
        ASSERT_TRUE(renderer.isValid()) << path.toStdString();
        EXPECT_EQ(Artwork::pointSize(name), renderer.defaultSize()) << path.toStdString();
        // The size alone does not show that the catalogue can draw the picture; asking for the
        // image makes it do so.
        EXPECT_FALSE(Artwork::image(name).isNull()) << path.toStdString();
        ++count;
    }
    EXPECT_GT(count, 0);
}

TEST(Resources, DrawingsNameOneInstalledTypefaceForTheirText) {
    // The drawings' renderer takes a font-family attribute as the name of one family: a list such as
    // "Inter, sans-serif" matches no face and leaves the text to the font configuration's fallback.
    const QString root = tivra::test::sourceDir() + QStringLiteral("/resources/images");
    // Matches both the attribute form `font-family="Inter"` and the style form `font-family:
    // Inter;`. A quote or semicolon ends the capture but a comma does not, so a list is captured
    // whole and then fails the comparison.
    static const QRegularExpression family(QStringLiteral(R"(font-family\s*(?:=\s*["']|:\s*)([^"';]*))"));
    QDirIterator drawings(root, {QStringLiteral("*.svg")}, QDir::Files, QDirIterator::Subdirectories);
    int named = 0;
    while (drawings.hasNext()) {
        QFile file(drawings.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        for (const QRegularExpressionMatch& match : family.globalMatch(text)) {
            const QString name = match.captured(1).trimmed();
            // QFontInfo reports the family that was really matched, so a typeface that is not
            // available shows up here under its substitute's name.
            EXPECT_EQ(QFontInfo(QFont(name)).family().toStdString(), name.toStdString())
                << file.fileName().toStdString();
            ++named;
        }
    }
    EXPECT_GT(named, 0);
}

TEST(Resources, AnIconDrawnWhenPaintedLooksLikeOneMadeFromThePicture) {
    const QString name = QStringLiteral("jeans.tabbar.chats.selected");
    const auto painted = [](const QIcon& icon, qreal ratio) {
        QImage target(QSize(40, 40) * ratio, QImage::Format_ARGB32_Premultiplied);
        target.setDevicePixelRatio(ratio);
        target.fill(Qt::transparent);
        QPainter p(&target);
        // Painting away from the origin and in the Selected mode makes placement and the look of
        // that mode count too, not only the plain pixels.
        icon.paint(&p, QRect(5, 3, 30, 30), Qt::AlignCenter, QIcon::Selected);
        return target;
    };
    for (const qreal scale : {1.0, 2.0}) {
        const QIcon lazy = Artwork::icon(name, scale);
        // The reference is an ordinary pixmap icon, whose behaviour the lazily drawn one has to
        // copy in painting, in pixmap() and in actualSize().
        const QIcon made(QPixmap::fromImage(Artwork::image(name, scale)));
        ASSERT_FALSE(lazy.isNull());
        EXPECT_EQ(painted(lazy, scale), painted(made, scale)) << scale;
        EXPECT_EQ(lazy.pixmap(QSize(30, 30), scale).toImage(), made.pixmap(QSize(30, 30), scale).toImage());
        EXPECT_EQ(lazy.actualSize(QSize(100, 100)), made.actualSize(QSize(100, 100)));
    }
    EXPECT_TRUE(Artwork::icon(QStringLiteral("no_such_picture")).isNull());
}

// The tour's pictures are drawn without the catalogue keeping them; they look as the kept ones do.
TEST(Resources, PicturesPaintedOrRenderedWithoutBeingKeptLookLikeTheKeptOnes) {
    for (const QString& name : {QStringLiteral("wt_background"), QStringLiteral("walkthroughs_1")}) {
        const QImage kept = Artwork::image(name);
        ASSERT_FALSE(kept.isNull()) << qPrintable(name);
        QImage painted(kept.size(), QImage::Format_ARGB32_Premultiplied);
        painted.fill(Qt::transparent);
        {
            // The inner block ends the painter before the image is compared.
            QPainter p(&painted);
            Artwork::paint(p, name, QRectF(QPointF(0, 0), QSizeF(kept.size())));
        }
        EXPECT_EQ(painted, kept) << qPrintable(name);
        // The suffix doubles the scale: `@2x` rendered at 1 must equal the plain name at 2.
        EXPECT_EQ(Artwork::render(name + QStringLiteral("@2x"), 1), Artwork::image(name, 2))
            << qPrintable(name);
    }
    QImage untouched(8, 8, QImage::Format_ARGB32_Premultiplied);
    untouched.fill(Qt::transparent);
    QPainter p(&untouched);
    // An unknown name must leave the target untouched. The pixel read afterwards lies in the
    // middle of the rectangle, where a placeholder would show.
    Artwork::paint(p, QStringLiteral("no_such_picture"), QRectF(0, 0, 8, 8));
    p.end();
    EXPECT_EQ(untouched.pixel(4, 4), 0u);
    EXPECT_TRUE(Artwork::render(QStringLiteral("no_such_picture")).isNull());
}

// A tour page keeps only what its picture paints: the same pixels, at the same place, as the whole
// picture, which is clear around them; far fewer pixels than the whole.
TEST(Resources, APicturesPaintedPartIsTheWholePictureLessItsClearMargin) {
    // The fractional scale matters because the picture's edges then need not fall on whole pixels.
    for (const qreal scale : {1.0, 1.5, 2.0}) {
        for (int page = 1; page <= 7; ++page) {
            const QString name = QStringLiteral("walkthroughs_%1").arg(page);
            const QImage whole = Artwork::render(name, scale);
            const Artwork::Painted painted = Artwork::renderPainted(name, scale);
            ASSERT_FALSE(painted.image.isNull()) << qPrintable(name) << ' ' << scale;
            EXPECT_EQ(painted.whole, whole.size());
            EXPECT_EQ(painted.image.devicePixelRatio(), whole.devicePixelRatio());
            // `part` is counted in pixels of the scaled picture, not in points, so it can be
            // passed straight to copy() and compared with pixel positions.
            EXPECT_EQ(painted.image, whole.copy(painted.part)) << qPrintable(name) << ' ' << scale;
            int paintedOutside = 0;
            for (int y = 0; y < whole.height(); ++y) {
                for (int x = 0; x < whole.width(); ++x) {
                    // Each comparison adds 0 or 1. Any pixel other than fully clear counts, so
                    // even a faint edge left outside `part` fails.
                    paintedOutside += !painted.part.contains(x, y) && whole.pixel(x, y) != 0;
                }
            }
            EXPECT_EQ(paintedOutside, 0) << qPrintable(name) << ' ' << scale;
            // The painted part has to stay under half the area: of a picture 100 by 100 pixels it
            // may take at most 4999.
            EXPECT_LT(painted.part.width() * painted.part.height(), whole.width() * whole.height() / 2)
                << qPrintable(name) << ' ' << scale;
        }
    }
    const Artwork::Painted unknown = Artwork::renderPainted(QStringLiteral("no_such_picture"), 1);
    EXPECT_TRUE(unknown.image.isNull());
    EXPECT_TRUE(unknown.part.isEmpty());
}

// A start draws its first screen's pictures on a worker; the main thread takes them as if it had drawn
// them, and a picture it asks for meanwhile is drawn as usual.
TEST(Resources, PicturesDrawnAheadOnAnotherThreadAreTheOnesTheMainThreadWouldDraw) {
    // At a scale already used, a picture kept from an earlier test could answer, and the drawing
    // on the worker would go unchecked.
    const qreal scale = 1.75; // a scale nothing else in these tests asks for
    const QString drawing = QStringLiteral("ava_mono");
    const QStringList painted = {QStringLiteral("jeans.navbar"), QStringLiteral("jeans.tabbar"),
                                 QStringLiteral("connecting_spinner")};
    // The lambda borrows the locals by reference, so they must outlive the thread. No ASSERT may
    // stand between here and join(): its early return would destroy a running std::thread, which
    // ends the whole process. The last name is unknown on purpose and must do no harm.
    std::thread worker(
        [&] { Artwork::prepare(QStringList(painted) << drawing << QStringLiteral("nope"), scale); });
    // Asked for while the worker may still draw it.
    const QImage early = Artwork::image(painted.first(), scale);
    worker.join();

    const QSize points = Artwork::pointSize(drawing);
    // Sizes are rounded up so that no part of a point is lost: 30 points at 1.75 are 52.5, hence
    // 53 pixels.
    QImage expected(QSize(qCeil(points.width() * scale), qCeil(points.height() * scale)),
                    QImage::Format_ARGB32_Premultiplied);
    expected.fill(Qt::transparent);
    // Set before the painter is opened, so that the painter works in points and the rectangle
    // below can be given in them.
    expected.setDevicePixelRatio(scale);
    {
        QPainter p(&expected);
        p.setRenderHint(QPainter::Antialiasing);
        QSvgRenderer(QStringLiteral(":/images/contactui/ava_mono.svg"))
            .render(&p, QRectF(QPointF(0, 0), QSizeF(points)));
    }
    EXPECT_EQ(Artwork::image(drawing, scale), expected);
    // Whichever thread drew it first, the early answer and the later one must have the same
    // pixels.
    EXPECT_EQ(Artwork::image(painted.first(), scale), early);
    for (const QString& name : painted) {
        // Copies of one QImage share a cache key, so the equal keys asked for below mean that the
        // same picture is handed out again and not an equal one drawn anew.
        const QImage image = Artwork::image(name, scale);
        EXPECT_EQ(image.size(), QSize(qCeil(Artwork::pointSize(name).width() * scale),
                                      qCeil(Artwork::pointSize(name).height() * scale)))
            << name.toStdString();
        EXPECT_EQ(image.devicePixelRatio(), scale);
        // Taken once: the cache answers from then on with the same picture.
        EXPECT_EQ(Artwork::image(name, scale).cacheKey(), image.cacheKey()) << name.toStdString();
        // The blank has the same size, format and ratio, so only painted pixels can make the two
        // differ.
        QImage blank(image.size(), image.format());
        blank.fill(Qt::transparent);
        blank.setDevicePixelRatio(scale);
        EXPECT_NE(image, blank) << name.toStdString();
    }
}
