/*
 * Keeps the state of one bar entry and emits changed() so that whatever shows it can follow.
 * Setting the same text, kind or enabled state again emits nothing, while icons and accessible
 * names emit on every call. A click comes in through trigger(), which stays silent while the item
 * is disabled.
 */
#include "platform/ui/baritem.h"

#include <QWidget>

namespace platform::ui {

BarItem::BarItem(const QString& text, QObject* parent) : QObject(parent), text_(text) {}

BarItem::BarItem(const QIcon& icon, const QString& accessibleName, QObject* parent)
    : QObject(parent), icon_(icon), accessibleName_(accessibleName) {}

BarItem* BarItem::withWidget(QWidget* widget, QObject* parent) {
    auto* item = new BarItem(QString(), parent);
    item->widget_ = widget;
    if (widget) {
        // Copied once; a later change of the widget's name does not reach the item.
        item->accessibleName_ = widget->accessibleName();
    }
    return item;
}

BarItem::~BarItem() {
    // Null when the widget was destroyed first, and deleting null does nothing.
    delete widget_.data();
}

void BarItem::setText(const QString& text) {
    if (text == text_) {
        return;
    }
    text_ = text;
    Q_EMIT changed();
}

void BarItem::setIcon(const QIcon& icon) {
    icon_ = icon;
    Q_EMIT changed();
}

void BarItem::setLandscapeIcon(const QIcon& icon) {
    landscapeIcon_ = icon;
    Q_EMIT changed();
}

void BarItem::setKind(Kind kind) {
    if (kind == kind_) {
        return;
    }
    kind_ = kind;
    Q_EMIT changed();
}

void BarItem::setEnabled(bool enabled) {
    if (enabled == enabled_) {
        return;
    }
    enabled_ = enabled;
    if (widget_) {
        widget_->setEnabled(enabled);
    }
    Q_EMIT changed();
}

void BarItem::setAccessibleName(const QString& name) {
    accessibleName_ = name;
    Q_EMIT changed();
}

void BarItem::trigger() {
    if (enabled_) {
        Q_EMIT triggered();
    }
}

} // namespace platform::ui
