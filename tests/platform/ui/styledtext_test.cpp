// Styled text: peer text stays text, markup loads bundled images only, links are reported.
#include "platform/ui/styledtext.h"

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QTextBlock>
#include <gtest/gtest.h>

using namespace platform::ui;

namespace {

class StyledTextTest : public ::testing::Test {
protected:
    // Every image name the resolver was asked for, in order. It shows what was requested, not just
    // what was drawn.
    QStringList asked;
    void SetUp() override {
        // The resolver is set for the whole class, not for one view, and it captures this fixture.
        // TearDown must replace it before the fixture is gone.
        StyledText::setBundleImageResolver([this](const QString& name, qreal) {
            asked << name;
            QImage image(16, 16, QImage::Format_ARGB32);
            image.fill(Qt::yellow);
            // Names that do not begin with "smile" get a null image, which stands for a picture
            // missing from the bundle.
            return name.startsWith("smile") ? image : QImage();
        });
    }
    void TearDown() override { StyledText::setBundleImageResolver({}); }

    // In a text document an image is a fragment with an image format, so all blocks and their
    // fragments are walked. Zero means the markup was not interpreted.
    static int imagesIn(const QTextDocument* doc) {
        int n = 0;
        for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
            for (auto it = b.begin(); !it.atEnd(); ++it) {
                n += it.fragment().charFormat().isImageFormat() ? 1 : 0;
            }
        }
        return n;
    }
};

TEST_F(StyledTextTest, PlainTextShowsMarkupLiterally) {
    StyledTextView view;
    view.setPlainText("a < b <img src=\"bundle://smile\"> <a href='x'>y</a>");
    EXPECT_EQ(view.toPlainText(), "a < b <img src=\"bundle://smile\"> <a href='x'>y</a>");
    EXPECT_EQ(imagesIn(view.document()), 0);
    EXPECT_TRUE(asked.isEmpty());

    QLabel label;
    StyledText::setPlainText(&label, "<b>nick</b>");
    // A label left on automatic detection would take the tags for rich text and show a bold name.
    EXPECT_EQ(label.textFormat(), Qt::PlainText);
}

TEST_F(StyledTextTest, MarkupLoadsOnlyBundledImages) {
    StyledTextView view;
    view.resize(300, 100);
    // One acceptable source and three to be refused: a local file, a network address, and a bundle
    // path that climbs out with "..".
    view.setMarkup("hi <img src=\"bundle://smile_big\"> <img src=\"file:///etc/hostname\"> "
                   "<img src=\"http://127.0.0.1:9/x.png\"> <img src=\"bundle://../../etc/passwd\">");
    view.document()->size(); // lays the document out, which loads its images
    QImage out(view.size(), QImage::Format_ARGB32);
    view.render(&out);
    // The list must match exactly, so a second request for the same image during rendering would
    // fail too.
    EXPECT_EQ(asked, QStringList{"smile_big"})
        << "files, the network and paths out of the bundle are never asked for";
    EXPECT_TRUE(
        view.document()->resource(QTextDocument::ImageResource, QUrl("bundle://smile_big")).isValid());
    EXPECT_FALSE(
        view.document()->resource(QTextDocument::ImageResource, QUrl("file:///etc/hostname")).isValid());
}

TEST_F(StyledTextTest, LinksAreReportedByClickAndByKeyboardNeverOpened) {
    StyledTextView view;
    view.resize(300, 60);
    view.setMarkup(
        "see <a href=\"http://www.example.com\">www.example.com</a> and <a href=\"tel:123\">123</a>");
    view.show();
    QStringList activated;
    QObject::connect(&view, &StyledTextView::linkActivated, [&](const QString& href) { activated << href; });

    // The null point means "not found yet". The scan moves along the first line at height 8 and
    // steps two pixels into the link, away from its edge.
    QPoint onLink;
    for (int x = 0; x < view.width() && onLink.isNull(); ++x) {
        if (view.linkAt(QPoint(x, 8)) == "http://www.example.com") {
            onLink = QPoint(x + 2, 8);
        }
    }
    ASSERT_FALSE(onLink.isNull());
    QTest::mouseClick(&view, Qt::LeftButton, {}, onLink);
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(1, 8)); // on plain text: nothing
    EXPECT_EQ(activated, QStringList{"http://www.example.com"});

    EXPECT_EQ(view.focusPolicy(), Qt::TabFocus) << "text with links can be reached by Tab";
    QApplication::setActiveWindow(&view);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    view.setFocus(Qt::TabFocusReason);
    // One Right is enough to reach the second link, so Return reports the phone link and not the
    // first one.
    QTest::keyClick(&view, Qt::Key_Right);
    QTest::keyClick(&view, Qt::Key_Return);
    EXPECT_EQ(activated.last(), "tel:123");
}

} // namespace
