// The "jeans" look of the platform's painted parts: bars, tab bar, badges and bar buttons drawn from the
// scheme's artwork, colours and fonts from the appearance table. Installed once at start. Main thread.
#pragma once

#include "platform/ui/style.h"

namespace uikit {

class JeansStyle : public platform::ui::Style {
public:
    QColor color(platform::ui::StyleColor role) const override;
    QFont font(platform::ui::StyleFont role) const override;
    void paintNavigationBar(QPainter& painter, const QRect& rect, bool landscape) const override;
    void paintTabBar(QPainter& painter, const QRect& rect) const override;
    void paintSelectedTab(QPainter& painter, const QRect& rect) const override;
    void paintBadge(QPainter& painter, const QRect& rect, const QString& text) const override;
    QString text(const QString& key) const override;

    // Installs the artwork, this style, the scheme's typeface as the application's font, the bundle
    // images of message text, and the desktop's link environment when none is installed yet.
    static void install();
};

} // namespace uikit
