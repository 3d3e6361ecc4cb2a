// The full-window preview of a photo picked from the library before it is sent: the picture fitted to
// the window with Cancel and Send in the bar. Send reports the picture and leaves closing to the
// owner. Pictures are decoded here with a size limit, so a huge or broken file shows nothing instead
// of taking the memory. Main thread.
#pragma once

#include "platform/ui/screen.h"

#include <QImage>

namespace chatscreen {

class PhotoPreviewScreen : public platform::ui::Screen {
    Q_OBJECT
public:
    explicit PhotoPreviewScreen(const QImage& image, const QString& closeTitle = {},
                                QWidget* parent = nullptr);
    QImage image() const { return image_; }
    // The photo of a file, or a null image for anything that is not a readable picture within the limits
    // of the photos that can be sent.
    static QImage loadPhoto(const QString& path);

Q_SIGNALS:
    void sendSelectedPhoto(const QImage& image);
    void cancelled();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage image_;
};

} // namespace chatscreen
