// The catalogue of the app's pictures behind Artwork: every picture painted in code by name, with its
// size in points and where it may stretch, and the SVG drawings of the built list, made when first looked
// up. The pictures are added by family (bars, buttons, lists, controls, statuses, the tour), one file
// each. Built once, on first use; looked up from any thread.
#pragma once

#include <QHash>
#include <QImage>
#include <QMargins>
#include <QSize>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class QPainter;
class QRectF;

namespace uikit::art {

using Paint = std::function<void(QPainter&, const QRectF&)>;

class DrawingFile;

struct Entry {
    QSize size;
    QMargins caps;
    Paint paint;
    // For an SVG file: its size, learnt when the picture is first looked up.
    std::shared_ptr<const DrawingFile> drawing;

    QSize pointSize() const;
};

class Catalogue {
public:
    static Catalogue& instance();
    // A drawing that cannot be read is not there.
    const Entry* find(const QString& base) const;
    QStringList names() const;
    QHash<QString, QImage> cache;

private:
    Catalogue();
    void add(const QString& name, QSize size, Paint paint, QMargins caps = {}) {
        entries_.insert(name, Entry{size, caps, std::move(paint)});
    }
    void addBars();
    void addBarButtons();
    void addButtons();
    void addLists();
    void addControls();
    void addEmoticons();
    void addStatuses();
    void addWalkthrough();
    // The drawing of that name, made when it is first looked up.
    const Entry* drawing(const QString& name) const;
    QHash<QString, Entry> entries_;
    // One entry a drawing of the built list, in its order; the painted pictures win over a drawing of the
    // same name.
    mutable std::mutex drawingsMutex_;
    mutable std::vector<std::unique_ptr<const Entry>> drawings_;
};

} // namespace uikit::art
