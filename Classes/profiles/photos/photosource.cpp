#include "Classes/profiles/photos/photosource.h"

#include "platform/foundation/appfolders.h"

#include <QFile>
#include <QFileDialog>
#include <QTimer>

namespace profiles {

namespace {

PhotoCamera& camera() {
    static PhotoCamera c;
    return c;
}

std::function<QString(const QString&)>& fileChooser() {
    static std::function<QString(const QString&)> chooser;
    return chooser;
}

} // namespace

void PhotoSource::setCamera(PhotoCamera c) {
    camera() = std::move(c);
}

bool PhotoSource::cameraAvailable() {
    // Both functions are tested before available() is called, since calling an empty std::function
    // throws.
    return camera().available && camera().capture && camera().available();
}

void PhotoSource::capturePhoto(platform::ui::Screen* from, std::function<void(const QImage&)> taken,
                               std::function<void()> cancelled) {
    if (!cameraAvailable()) {
        if (cancelled) {
            cancelled();
        }
        return;
    }
    camera().capture(from, std::move(taken), std::move(cancelled));
}

uikit::NetworkPictureLimits PhotoSource::fileLimits() {
    uikit::NetworkPictureLimits limits;
    limits.formats = uikit::PictureFormat::Png | uikit::PictureFormat::Jpeg | uikit::PictureFormat::Gif |
                     uikit::PictureFormat::WebP;
    limits.maxSide = 4096;
    limits.maxPixels = 4096LL * 4096;
    // A camera's photo of up to 64 megapixels comes in scaled down by its decoder.
    limits.maxScaledJpegPixels = 64LL * 1000 * 1000;
    limits.upright = true;
    return limits;
}

void PhotoSource::decodeFileLater(const QString& path, QObject* context,
                                  std::function<void(const QImage&)> done) {
    QFile file(path);
    QByteArray bytes;
    if (file.open(QIODevice::ReadOnly) && file.size() <= kMaxFileBytes) {
        // One byte more than the limit is asked for, so a file that grew after the size check
        // still shows as too large: 41,943,040 bytes pass, 41,943,041 are refused.
        bytes = file.read(kMaxFileBytes + 1);
    }
    if (bytes.isEmpty() || bytes.size() > kMaxFileBytes) {
        // Answered later all the same, as a decoded picture would be.
        QTimer::singleShot(0, context, [done] { done(QImage()); });
        return;
    }
    uikit::decodeNetworkPictureLater(bytes, fileLimits(), context,
                                     [done](const uikit::NetworkPicture& picture) { done(picture.image); });
}

void PhotoSource::setFileChooserForTesting(std::function<QString(const QString&)> chooser) {
    fileChooser() = std::move(chooser);
}

void PhotoSource::chooseFile(QWidget* parent, const QString& title, std::function<void(const QImage&)> done) {
    QObject* context = parent;
    if (fileChooser()) {
        const QString path = fileChooser()(title);
        if (path.isEmpty()) {
            // Goes through the event loop, so that the callback never runs before chooseFile() has
            // returned, just as with the real dialog.
            QTimer::singleShot(0, context, [done] { done(QImage()); });
        } else {
            decodeFileLater(path, context, done);
        }
        return;
    }
    auto* dialog =
        new QFileDialog(parent ? parent->window() : nullptr, title, platform::AppFolders::pictures(),
                        QStringLiteral("*.png *.jpg *.jpeg *.gif *.webp"));
    // open() does not wait for the user, so the dialog has to free itself on closing; the answer
    // arrives through one of the two signals below.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFile);
    QObject::connect(dialog, &QFileDialog::fileSelected, context,
                     [context, done](const QString& path) { decodeFileLater(path, context, done); });
    QObject::connect(dialog, &QFileDialog::rejected, context, [done] { done(QImage()); });
    dialog->open();
}

} // namespace profiles
