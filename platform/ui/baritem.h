// One button of a navigation bar, toolbar or tab: a text or icon (with its landscape variant), or a
// widget of the screen's own making. The bar that shows it makes the button and forwards the click.
// Main thread only.
#pragma once

#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QString>

class QWidget;

namespace platform::ui {

class BarItem : public QObject {
    Q_OBJECT
public:
    enum class Kind {
        Plain,
        Done, // the confirming action, drawn in the accent colour
        Back, // drawn with a pointed left side
    };

    explicit BarItem(const QString& text = {}, QObject* parent = nullptr);
    BarItem(const QIcon& icon, const QString& accessibleName, QObject* parent = nullptr);
    // An item shown as `widget`; the item owns the widget until a bar hosts it, and deletes it with itself.
    static BarItem* withWidget(QWidget* widget, QObject* parent = nullptr);
    ~BarItem() override;

    QString text() const { return text_; }
    void setText(const QString& text);
    QIcon icon() const { return icon_; }
    void setIcon(const QIcon& icon);
    // Shown instead of `icon` while the interface is in landscape; empty keeps `icon`.
    QIcon landscapeIcon() const { return landscapeIcon_; }
    void setLandscapeIcon(const QIcon& icon);
    Kind kind() const { return kind_; }
    void setKind(Kind kind);
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);
    // The name read by screen readers; the text unless set.
    QString accessibleName() const { return accessibleName_.isEmpty() ? text_ : accessibleName_; }
    void setAccessibleName(const QString& name);
    QWidget* widget() const { return widget_; }

    // Emits `triggered` when enabled.
    void trigger();

Q_SIGNALS:
    void triggered();
    void changed();

private:
    QString text_;
    QIcon icon_;
    QIcon landscapeIcon_;
    Kind kind_ = Kind::Plain;
    bool enabled_ = true;
    QString accessibleName_;
    QPointer<QWidget> widget_;
};

} // namespace platform::ui
