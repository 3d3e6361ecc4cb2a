/*
 * Shows one picture on black, scaled to the window and centred, and reports the user's choice
 * through signals. The image is handed in at construction and stays the same for the screen's
 * life; loadPhoto is a separate static helper for obtaining one from a file.
 */
#include "Classes/chat/screen/photopreviewscreen.h"

#include "Classes/filesharing/thumbnails.h"
#include "Classes/uikit/images/imagedrawing.h"
#include "Classes/uikit/strings/localization.h"
#include "platform/ui/baritem.h"

#include <QPainter>

using uikit::loc;

namespace chatscreen {

PhotoPreviewScreen::PhotoPreviewScreen(const QImage& image, const QString& closeTitle, QWidget* parent)
    : Screen(parent), image_(image) {
    setObjectName(QStringLiteral("photoPreview"));
    setTitle(closeTitle);
    auto* cancel = new platform::ui::BarItem(loc(QStringLiteral("Cancel")), this);
    connect(cancel, &platform::ui::BarItem::triggered, this, [this] {
        // Listeners hear of the cancellation before the screen starts to close.
        Q_EMIT cancelled();
        dismiss(true);
    });
    setLeftItem(cancel);
    auto* send = new platform::ui::BarItem(loc(QStringLiteral("Send")), this);
    send->setKind(platform::ui::BarItem::Kind::Done);
    // A null image can be viewed as a black screen but not sent.
    send->setEnabled(!image_.isNull());
    connect(send, &platform::ui::BarItem::triggered, this, [this] { Q_EMIT sendSelectedPhoto(image_); });
    setRightItem(send);
}

QImage PhotoPreviewScreen::loadPhoto(const QString& path) {
    // Upright and whole, as the camera meant it; a camera's photo larger than one decoding may allocate
    // is decoded scaled down, as the photo that goes is.
    return filethumbnails::imageOfFile(path, false);
}

void PhotoPreviewScreen::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Also supplies the bars beside a picture whose shape differs from the window's.
    p.fillRect(rect(), Qt::black);
    if (image_.isNull()) {
        return;
    }
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QSizeF fit = uikit::sizeToFit(image_.size(), size(), true);
    // Half of the spare room goes to each side: a 400 x 300 picture in a 400 x 600 window starts
    // at y = 150.
    p.drawImage(QRectF((width() - fit.width()) / 2, (height() - fit.height()) / 2, fit.width(), fit.height()),
                image_);
}

} // namespace chatscreen
