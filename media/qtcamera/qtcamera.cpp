/*
 * Opens the camera with a given id on a thread of its own and turns its frames into NV12 for a
 * callback. start() builds the thread, an object living on it and a Session, then waits while the
 * Session opens Qt's camera there. Frames go from the video sink to deliver(), which converts the
 * mapped planes or, failing that, a QImage of the frame. A change in the device list reopens or
 * stops the camera on that same thread. stop() waits for the thread too, so neither callback may
 * call it.
 */
#include "media/qtcamera/qtcamera.h"

#include <QCamera>
#include <QCameraDevice>
#include <QImage>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QThread>
#include <QVideoFrame>
#include <QVideoSink>

#include <algorithm>
#include <optional>

namespace media {

namespace {

// The X kinds share a layout with their alpha kinds, as only the byte order matters here. An empty
// answer sends the frame through QImage in deliver().
std::optional<PixelLayout> layoutOf(QVideoFrameFormat::PixelFormat format) {
    switch (format) {
    case QVideoFrameFormat::Format_YUV420P:
        return PixelLayout::I420;
    case QVideoFrameFormat::Format_YV12:
        return PixelLayout::YV12;
    case QVideoFrameFormat::Format_NV12:
        return PixelLayout::NV12;
    case QVideoFrameFormat::Format_NV21:
        return PixelLayout::NV21;
    case QVideoFrameFormat::Format_YUYV:
        return PixelLayout::YUYV;
    case QVideoFrameFormat::Format_UYVY:
        return PixelLayout::UYVY;
    case QVideoFrameFormat::Format_BGRA8888:
    case QVideoFrameFormat::Format_BGRX8888:
        return PixelLayout::BGRA;
    case QVideoFrameFormat::Format_ARGB8888:
    case QVideoFrameFormat::Format_XRGB8888:
        return PixelLayout::ARGB;
    case QVideoFrameFormat::Format_RGBA8888:
    case QVideoFrameFormat::Format_RGBX8888:
        return PixelLayout::RGBA;
    case QVideoFrameFormat::Format_ABGR8888:
    case QVideoFrameFormat::Format_XBGR8888:
        return PixelLayout::ABGR;
    default:
        return std::nullopt;
    }
}

// Reads the device list afresh on each call, so an empty answer means the camera is not connected
// now.
std::optional<QCameraDevice> deviceOf(const std::string& id) {
    for (const QCameraDevice& device : QMediaDevices::videoInputs())
        if (device.id().toStdString() == id)
            return device;
    return std::nullopt;
}

// The camera's smallest format that holds the size, at the highest rate up to maxFps.
QCameraFormat formatFor(const QCameraDevice& device, CameraSize size, int maxFps) {
    // Stays null when no format is large enough; open() then leaves the camera on its own default
    // format.
    QCameraFormat best;
    for (const QCameraFormat& f : device.videoFormats()) {
        const QSize r = f.resolution();
        if (r.width() < size.width || r.height() < size.height)
            continue;
        if (best.isNull()) {
            best = f;
            continue;
        }
        const QSize b = best.resolution();
        const qint64 area = qint64(r.width()) * r.height(), bestArea = qint64(b.width()) * b.height();
        // Rates above the cap count as the cap: with maxFps 30, formats of 30 and 60 tie at the
        // same area and the one listed first stays.
        const float rate = std::min<float>(f.maxFrameRate(), float(maxFps));
        const float bestRate = std::min<float>(best.maxFrameRate(), float(maxFps));
        if (area < bestArea || (area == bestArea && rate > bestRate))
            best = f;
    }
    return best;
}

} // namespace

// Members are destroyed from the last to the first, so the capture session goes before the sink
// and the camera it points to.
struct QtCamera::Session {
    std::unique_ptr<QCamera> camera;
    std::unique_ptr<QVideoSink> sink;
    std::unique_ptr<QMediaCaptureSession> capture;
    std::unique_ptr<QMediaDevices> devices;
    FrameRateMeter meter;
    int rotation = kStartRotation; // a desktop camera reports no orientation of its own
    // Reused from frame to frame: the pointer given to onFrame holds its picture only until the
    // next conversion.
    std::vector<uint8_t> nv12;
    // The presence last acted on, compared with the device list when that changes.
    bool present = true;

    // Qt's camera on the device, delivering frames converted to NV12 at `size`.
    void open(const QCameraDevice& device, const QCameraFormat& format, CameraSize size,
              const FrameCallback& onFrame) {
        // On a reopening the old capture session must go first, since it still refers to the old
        // sink and camera.
        capture.reset();
        sink.reset();
        camera = std::make_unique<QCamera>(device);
        if (!format.isNull())
            camera->setCameraFormat(format);
        sink = std::make_unique<QVideoSink>();
        capture = std::make_unique<QMediaCaptureSession>();
        capture->setCamera(camera.get());
        capture->setVideoSink(sink.get());
        // With the sink as context, deliver() runs on the sink's thread, and the connection ends
        // with the sink, so a reopened camera does not deliver twice.
        QObject::connect(sink.get(), &QVideoSink::videoFrameChanged, sink.get(),
                         [this, size, onFrame](const QVideoFrame& frame) { deliver(frame, size, onFrame); });
        camera->start();
    }

    void deliver(const QVideoFrame& frame, CameraSize size, const FrameCallback& onFrame) {
        // Counted before mapping, so a frame that cannot be mapped or converted still adds to the
        // measured rate.
        meter.add(frame.startTime());
        QVideoFrame f = frame;
        if (!f.map(QVideoFrame::ReadOnly))
            return;
        bool converted = false;
        if (const auto layout = layoutOf(f.pixelFormat())) {
            const Plane planes[3] = {
                {f.bits(0), f.bytesPerLine(0)},
                {f.planeCount() > 1 ? f.bits(1) : nullptr, f.planeCount() > 1 ? f.bytesPerLine(1) : 0},
                {f.planeCount() > 2 ? f.bits(2) : nullptr, f.planeCount() > 2 ? f.bytesPerLine(2) : 0}};
            converted = convertToNV12(*layout, f.width(), f.height(), planes, size.width, size.height, nv12);
        }
        // Only after the conversion, because the planes point into the mapped memory.
        f.unmap();
        if (!converted) {
            // Any other layout goes through Qt's own conversion.
            const QImage image = frame.toImage().convertToFormat(QImage::Format_ARGB32);
            // Format_ARGB32 keeps a pixel as one 32-bit word with alpha on top, which a
            // little-endian machine stores as B, G, R, A.
            const Plane planes[3] = {{image.constBits(), int(image.bytesPerLine())}, {}, {}};
            converted = convertToNV12(PixelLayout::BGRA, image.width(), image.height(), planes, size.width,
                                      size.height, nv12);
        }
        if (converted)
            onFrame(nv12.data(), nv12.size(), {size.width, size.height, meter.frameRate(), rotation},
                    frame.startTime());
    }
};

std::vector<QtCamera::Info> QtCamera::list() {
    std::vector<Info> out;
    for (const QCameraDevice& device : QMediaDevices::videoInputs()) {
        Info info;
        info.name = device.description().toStdString();
        info.id = device.id().toStdString();
        info.front = device.position() == QCameraDevice::FrontFace;
        for (const QCameraFormat& f : device.videoFormats()) {
            const CameraSize s{f.resolution().width(), f.resolution().height()};
            // A camera may offer one resolution in several pixel formats or rates; it is listed
            // once, at its first place.
            if (std::find(info.formats.begin(), info.formats.end(), s) == info.formats.end())
                info.formats.push_back(s);
        }
        out.push_back(std::move(info));
    }
    return out;
}

QtCamera::QtCamera(std::string id) : id_(std::move(id)) {}

QtCamera::~QtCamera() {
    stop();
}

bool QtCamera::start(CameraSize size, int maxFps, FrameCallback onFrame, PresenceCallback onPresence) {
    if (running_ || !onFrame || size.width <= 0 || size.height <= 0)
        return false;
    const std::optional<QCameraDevice> device = deviceOf(id_);
    if (!device)
        return false;
    const QCameraFormat format = formatFor(*device, size, maxFps);
    thread_ = std::make_unique<QThread>();
    thread_->setObjectName(QStringLiteral("videoqueue"));
    // Work invoked on this object runs on the thread it has been moved to.
    context_ = std::make_unique<QObject>();
    context_->moveToThread(thread_.get());
    thread_->start();
    // Set before the call below, whose code reads session_. The Qt objects inside are made later,
    // by open(), so that they belong to the camera's thread.
    session_ = new Session;
    bool started = false;
    // Blocking is what lets the lambda write to the local `started` by reference.
    QMetaObject::invokeMethod(
        context_.get(),
        [this, device = *device, format, size, maxFps, onFrame, onPresence, &started] {
            Session& s = *session_;
            s.open(device, format, size, onFrame);
            // A camera may become active only some time after start(), so having no error yet also
            // counts as started.
            started = s.camera->isActive() || s.camera->error() == QCamera::NoError;
            // The camera unplugged and plugged in again.
            s.devices = std::make_unique<QMediaDevices>();
            QObject::connect(s.devices.get(), &QMediaDevices::videoInputsChanged, s.devices.get(),
                             [this, size, maxFps, onFrame, onPresence] {
                                 Session& st = *session_;
                                 const auto now = deviceOf(id_);
                                 // The signal comes for a change of any camera; one that leaves
                                 // this id as it was is ignored.
                                 if (now.has_value() == st.present)
                                     return;
                                 st.present = now.has_value();
                                 // The format is chosen again from the device as it is now listed.
                                 if (now)
                                     st.open(*now, formatFor(*now, size, maxFps), size, onFrame);
                                 else
                                     st.camera->stop();
                                 if (onPresence)
                                     onPresence(st.present);
                             });
        },
        Qt::BlockingQueuedConnection);
    // running_ is still false here, but stop() goes by thread_ and so takes down the half-made
    // start.
    if (!started) {
        stop();
        return false;
    }
    running_ = true;
    return true;
}

void QtCamera::stop() {
    running_ = false;
    // Makes a second stop(), or the destructor's after an explicit one, do nothing.
    if (!thread_)
        return;
    Session* session = session_;
    session_ = nullptr;
    // The Qt objects go on their own thread.
    QMetaObject::invokeMethod(
        context_.get(),
        [session] {
            if (session && session->camera)
                session->camera->stop();
            delete session;
        },
        Qt::BlockingQueuedConnection);
    thread_->quit();
    thread_->wait();
    // Destroyed only once the thread has ended, so no event can be running on the object.
    context_.reset();
    thread_.reset();
}

} // namespace media
