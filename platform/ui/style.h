// The look that the painted parts of the platform layer ask for: bar, tab bar, table, alert and panel
// colours and fonts, and the painting of the bars. The app's appearance scheme installs its own Style;
// the defaults here are the same denim-blue scheme so that a bare window already looks finished.
// Main thread only.
#pragma once

#include <QColor>
#include <QFont>
#include <QMargins>
#include <QRect>
#include <QString>
#include <memory>

class QPainter;
class QWidget;

namespace platform::ui {

enum class StyleColor {
    WindowBackground,    // behind the lists: #ECECEC
    BarTop,              // navigation bar gradient, top
    BarBottom,           // navigation bar gradient, bottom
    BarTint,             // under the bar image: #699E30
    BarShadow,           // line under the bar
    TitleTop,            // title gradient, top: white
    TitleBottom,         // title gradient, bottom: #C7EBF1
    TitleShadow,         // #002B47
    BarButtonText,       // text of bar buttons
    BarButtonBackground, // fill of bar buttons
    TabBarTop,           // tab bar gradient, top
    TabBarBottom,        // tab bar gradient, bottom
    TabLabel,            // unselected tab
    TabLabelSelected,    // selected tab
    TabLabelShadow,      // #001525
    Badge,               // red badge fill
    BadgeText,           // white
    CellBackground,      // white
    CellSelected,        // row highlight
    CellSelectedText,    // text on a highlighted row
    Separator,           // #D4D4D4
    SeparatorLight,      // #E0F2FC
    SectionHeader,       // #F2FAFC
    SectionHeaderText,   // header title
    SectionHeaderShadow, // #36708E
    GroupedBackground,   // behind grouped tables
    PrimaryText,         // names: #32352A
    SecondaryText,       // statuses: #949494
    Link,                // #5F96F2
    Accent,              // green buttons: #5EA637
    Destructive,         // delete buttons, missed calls
    PanelBackground,     // #F5F5F5
    PanelBar,            // #D9DEE0
    Dim,                 // 60 % black behind panels and alerts
    AlertBackground,     // alert and sheet box
    AlertText,           // alert text
    Placeholder,         // empty-list text
};

enum class StyleFont {
    NavigationTitle,    // 22 px medium
    NavigationSubtitle, // 14 px
    BarButton,          // 14 px bold
    Prompt,             // 13 px
    TabLabel,           // 12 px
    Badge,              // 13 px bold
    CellTitle,          // 18 px
    CellDetail,         // 14 px
    SectionHeader,      // 15 px bold
    SectionFooter,      // 14 px
    AlertTitle,         // 17 px bold
    AlertMessage,       // 15 px
    AlertButton,        // 17 px
    Placeholder,        // 17 px
};

class Style {
public:
    virtual ~Style() = default;

    virtual QColor color(StyleColor role) const;
    virtual QFont font(StyleFont role) const;

    // The bars. `landscape` lets a scheme pick its flatter landscape artwork.
    virtual void paintNavigationBar(QPainter& painter, const QRect& rect, bool landscape) const;
    virtual void paintTabBar(QPainter& painter, const QRect& rect) const;
    // The highlight behind the selected tab.
    virtual void paintSelectedTab(QPainter& painter, const QRect& rect) const;
    // The title of a navigation bar: gradient text with a shadow, in one or two lines.
    virtual void paintTitle(QPainter& painter, const QRect& rect, const QString& title,
                            const QString& subtitle) const;
    // A count badge in `rect` (fully rounded).
    virtual void paintBadge(QPainter& painter, const QRect& rect, const QString& text) const;
    // Bar button background; `back` draws the pointed back shape.
    virtual void paintBarButton(QPainter& painter, const QRect& rect, bool back, bool pressed,
                                bool enabled) const;

    // Text of the back button and of the default buttons of alerts, sheets and tables.
    virtual QString text(const QString& key) const;

    // Gives a label its text colour whatever it stands on: over a list (whose background is the base
    // colour) widgets draw text in the Text role, elsewhere in WindowText.
    static void setTextColor(QWidget* widget, const QColor& color);

    // A font by family, pixel size and weight, with the scheme's fallbacks.
    static QFont makeFont(int pixelSize, QFont::Weight weight = QFont::Normal);
    // `font`, or a smaller size of it down to `leastPixels`, the largest at which `text` fits `width` on
    // one line (the least when none does: the text is then elided).
    static QFont fittedFont(QFont font, const QString& text, int width, int leastPixels);

    // The style in force; the default one unless the app installed another.
    static const Style& current();
    // Installs `style` for the whole process; nullptr puts the default back. Widgets repaint.
    static void setCurrent(std::shared_ptr<const Style> style);
};

} // namespace platform::ui
