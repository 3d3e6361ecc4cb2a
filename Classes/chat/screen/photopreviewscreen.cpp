#include "Classes/chat/screen/photopreviewscreen.h"

#include "Classes/uikit/images/imagedrawing.h"
#include "Classes/uikit/strings/localization.h"
#include "platform/ui/baritem.h"

#include <QImageReader>
#include <QPainter>

using uikit::loc;

namespace chatscreen {

PhotoPreviewScreen::PhotoPreviewScreen(const QImage& image, const QString& closeTitle, QWidget* parent)
    : Screen(parent), image_(image) {
    setObjectName(QStringLiteral("photoPreview"));
    setTitle(closeTitle);
    auto* cancel = new platform::ui::BarItem(loc(QStringLiteral("Cancel")), this);
    connect(cancel, &platform::ui::BarItem::triggered, this, [this] {
        Q_EMIT cancelled();
        dismiss(true);
    });
    setLeftItem(cancel);
    auto* send = new platform::ui::BarItem(loc(QStringLiteral("Send")), this);
    send->setKind(platform::ui::BarItem::Kind::Done);
    send->setEnabled(!image_.isNull());
    connect(send, &platform::ui::BarItem::triggered, this, [this] { Q_EMIT sendSelectedPhoto(image_); });
    setRightItem(send);
}

QImage PhotoPreviewScreen::loadPhoto(const QString& path) {
    QImageReader reader(path);
    reader.setAutoTransform(true); // upright and whole, as the camera meant it
    const QSize size = reader.size();
    if (!reader.canRead() || size.isEmpty() || size.width() > kMaxSide || size.height() > kMaxSide) {
        return {};
    }
    return reader.read();
}

void PhotoPreviewScreen::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    if (image_.isNull()) {
        return;
    }
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QSizeF fit = uikit::sizeToFit(image_.size(), size(), true);
    p.drawImage(QRectF((width() - fit.width()) / 2, (height() - fit.height()) / 2, fit.width(), fit.height()),
                image_);
}

} // namespace chatscreen
