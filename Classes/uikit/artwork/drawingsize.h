// The size an SVG drawing states on its root element, read without parsing the drawing: the catalogue's
// list of drawings is made from it when the program is built. Qt Core only; any thread.
#pragma once

#include <QSize>
#include <QString>

namespace uikit {

// The width and height of the root element as the renderer reads them (whole points), when both are plain
// numbers of pixels; otherwise empty.
QSize declaredDrawingSize(const QString& path);

} // namespace uikit
