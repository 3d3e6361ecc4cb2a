// HEIF/HEIC photos (what phones take by default) for QImageReader: a Qt image format plugin over libheif,
// built as a module of the app's own so that its codec libraries load only when such a file is read.
// Reads the primary picture upright (its rotation and mirroring boxes applied), scaled when asked,
// within a bound on the file's size and on its pixels. Any thread.
#pragma once

#include <QImageIOHandler>
#include <QImageIOPlugin>

namespace filesharing {

class HeifImageHandler : public QImageIOHandler {
public:
    // A file larger than this is not read: phones' photos take a few MiB.
    static constexpr qint64 kMaxFileBytes = 256LL * 1024 * 1024;
    // A HEIF picture decodes only whole (scaling comes after), so one beyond this many pixels is refused;
    // a 48-megapixel phone photo fits.
    static constexpr qint64 kMaxPixels = 64LL * 1024 * 1024;

    bool canRead() const override;
    bool read(QImage* image) override;
    QVariant option(ImageOption option) const override;
    void setOption(ImageOption option, const QVariant& value) override;
    bool supportsOption(ImageOption option) const override;

    // Whether these first bytes begin a HEIF file libheif can read (at least 12 are needed).
    static bool isHeif(const QByteArray& head);

private:
    bool readHeader();

    QByteArray data_;
    QSize size_;
    QSize scaledSize_;
    bool hasAlpha_ = false;
    bool headerRead_ = false;
    bool headerOk_ = false;
};

class HeifImagePlugin : public QImageIOPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QImageIOHandlerFactoryInterface_iid FILE "heifimageplugin.json")

public:
    // libheif is not set up nor torn down here: its decoders are built in, and Qt destroys this object at
    // the process's exit, after libheif's own state has gone.
    Capabilities capabilities(QIODevice* device, const QByteArray& format) const override;
    QImageIOHandler* create(QIODevice* device, const QByteArray& format) const override;
};

} // namespace filesharing
