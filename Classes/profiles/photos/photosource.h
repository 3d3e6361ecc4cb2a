// Where the profile screens take a photo from: the camera, when the app has one and the shell has said
// how to reach it, or a picture file that the user picks in the Pictures folder. A picked file is read
// within a size bound and decoded off the main thread with a pixel bound, so a huge or damaged file
// costs nothing but a refusal. Main thread.
#pragma once

#include "Classes/uikit/images/networkimage.h"

#include <QImage>
#include <QPointer>
#include <QString>
#include <functional>

class QWidget;

namespace platform::ui {
class Screen;
}

namespace profiles {

struct PhotoCamera {
    std::function<bool()> available;
    // Shows the camera's capture screen over `from`; `taken` gets the photo, `cancelled` runs when the
    // user leaves without one. Exactly one of them runs.
    std::function<void(platform::ui::Screen* from, std::function<void(const QImage&)> taken,
                       std::function<void()> cancelled)>
        capture;
};

class PhotoSource {
public:
    // A picked file larger than this is refused unread.
    static constexpr qint64 kMaxFileBytes = 40LL * 1024 * 1024;

    // The shell's camera (none until set: no camera).
    static void setCamera(PhotoCamera camera);
    static bool cameraAvailable();
    static void capturePhoto(platform::ui::Screen* from, std::function<void(const QImage&)> taken,
                             std::function<void()> cancelled);

    // What a picked file may be: the usual photo formats; a large camera JPEG is decoded scaled down.
    static uikit::NetworkPictureLimits fileLimits();
    // Reads `path` within kMaxFileBytes and decodes it on the pictures' workers; `done` runs on the main
    // thread with the picture, or a null one when the file is missing, too large or no photo; not at all
    // once `context` is gone.
    static void decodeFileLater(const QString& path, QObject* context,
                                std::function<void(const QImage&)> done);
    // The file dialog on the Pictures folder, titled `title`, over `parent`'s window; `done` as above, also
    // with a null picture when the dialog is cancelled.
    static void chooseFile(QWidget* parent, const QString& title, std::function<void(const QImage&)> done);
    // Stands in for the dialog in tests: it is given the title and answers with a path (empty: cancelled).
    static void setFileChooserForTesting(std::function<QString(const QString& title)> chooser);
};

} // namespace profiles
