/*
 * Reads an SVG file just as far as its root element and turns the width and height stated there
 * into whole points, or an empty size.
 */
#include "Classes/uikit/artwork/drawingsize.h"

#include <QFile>
#include <QXmlStreamReader>

namespace uikit {

QSize declaredDrawingSize(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    QXmlStreamReader xml(&file);
    while (!xml.atEnd() && !xml.isStartElement()) {
        xml.readNext();
    }
    if (!xml.isStartElement() || xml.name() != QLatin1String("svg")) {
        return {};
    }
    const QXmlStreamAttributes attributes = xml.attributes();
    const auto length = [&](QLatin1String name) {
        QStringView value = attributes.value(name).trimmed();
        if (value.endsWith(QLatin1String("px"))) {
            value.chop(2);
        }
        bool ok = false;
        const double number = value.toDouble(&ok);
        // "24.9px" gives 24; "50%" or a missing attribute fails to convert and gives 0, which
        // empties the whole size.
        return ok && number >= 1 ? int(number) : 0;
    };
    const QSize size(length(QLatin1String("width")), length(QLatin1String("height")));
    return size.isEmpty() ? QSize() : size;
}

} // namespace uikit
