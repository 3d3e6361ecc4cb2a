/*
 * Builds small widgets and cut-out images from the app's artwork, and prompts a window to settle
 * its orientation again. The header builder and the label lookup depend on one shared object name,
 * so a change to one must reach the other. The two portrait-only hooks test different conditions
 * but end in the same helper, which sends the window's current size to its orientation service.
 */
#include "Classes/uikit/utils/uiutils.h"

#include "Classes/uikit/appearance/appearancemanager.h"
#include "Classes/uikit/artwork/artwork.h"
#include "Classes/uikit/images/imagedrawing.h"
#include "platform/ui/screen.h"
#include "platform/ui/window.h"

#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QPainter>
#include <QPixmap>

namespace uikit {

namespace {

class SectionHeader : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // The ratio is read at paint time, so a header moved to a screen of another density asks
        // for the matching picture.
        p.drawTiledPixmap(
            rect(), QPixmap::fromImage(Artwork::image(QStringLiteral("greyStrip"), devicePixelRatioF())));
    }
};

constexpr const char* kHeaderLabel = "sectionHeaderText";

void askOrientationAgain(platform::ui::Screen* screen) {
    platform::ui::Window* window = screen ? screen->hostWindow() : nullptr;
    if (window) {
        window->orientation()->windowResized(window->size());
    }
}

} // namespace

QLabel* UVOUIUtils::createCheckmarkImageView(QWidget* parent) {
    auto* view = new QLabel(parent);
    view->setObjectName(QStringLiteral("checkmark"));
    // Without a parent there is no widget to ask for a ratio, so scale 2 is used.
    const QImage image =
        Artwork::image(QStringLiteral("checkmark"), parent ? parent->devicePixelRatioF() : 2.0);
    view->setPixmap(QPixmap::fromImage(image));
    view->resize(Artwork::pointSize(QStringLiteral("checkmark")));
    return view;
}

QWidget* UVOUIUtils::createTableSectionHeaderWithText(const QString& text, QWidget* parent) {
    auto* header = new SectionHeader(parent);
    header->resize(320, 22);
    if (!text.isEmpty()) {
        auto* label = new QLabel(header);
        label->setObjectName(QString::fromLatin1(kHeaderLabel));
        // Keeps angle brackets in a title literal, where QLabel's automatic mode could take them
        // for markup.
        label->setTextFormat(Qt::PlainText);
        label->setText(text);
        label->setGeometry(14, 0, 306, 22);
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        // The strip shows through, whatever style sheet the list around it has.
        label->setStyleSheet(QStringLiteral("background: transparent;"));
        label->setFont(schemeFont(QStringLiteral("HelveticaNeue-Bold"), 18));
        QPalette p = label->palette();
        p.setColor(QPalette::WindowText, Qt::white);
        label->setPalette(p);
        auto* shadow = new QGraphicsDropShadowEffect(label);
        shadow->setColor(QColor(102, 107, 11));
        shadow->setOffset(0, 1);
        // Zero blur leaves a sharp copy of the letters, one point lower.
        shadow->setBlurRadius(0);
        label->setGraphicsEffect(shadow);
    }
    return header;
}

QLabel* UVOUIUtils::sectionHeaderLabel(QWidget* header) {
    // Also null for a header made from an empty text, which has no label.
    return header ? header->findChild<QLabel*>(QString::fromLatin1(kHeaderLabel)) : nullptr;
}

QImage UVOUIUtils::maskNamed(const QString& name) {
    if (!Artwork::contains(name)) {
        return {};
    }
    return alphaMask(Artwork::image(name, 2.0));
}

void UVOUIUtils::onEnterPortraitOnlyController(platform::ui::Screen* screen) {
    if (screen && platform::ui::isLandscape(screen->interfaceOrientation())) {
        askOrientationAgain(screen);
    }
}

void UVOUIUtils::onExitPortraitOnlyController(platform::ui::Screen* screen) {
    if (screen && screen->parentScreen() &&
        screen->parentScreen()->shouldRotateTo(platform::ui::Orientation::LandscapeLeft)) {
        askOrientationAgain(screen);
    }
}

bool UVOUIUtils::isVisibleTableCellIndex(platform::ui::IndexPath index,
                                         const platform::ui::TableView* table) {
    return table && table->cellForRow(index) != nullptr;
}

QImage UVOUIUtils::getCroppedImageFromImage(const QImage& image, const QRect& pixels) {
    // Clipped first because QImage::copy fills the area outside the picture with blank pixels. A
    // 100x100 picture and (90, 90, 20, 20) give a 10x10 piece.
    const QRect inside = pixels.intersected(image.rect());
    if (inside.isEmpty()) {
        return {};
    }
    QImage out = image.copy(inside);
    // The copy inherits the source's ratio; at ratio 2 a 10-pixel piece would be drawn 5 points
    // wide.
    out.setDevicePixelRatio(1);
    return out;
}

} // namespace uikit
