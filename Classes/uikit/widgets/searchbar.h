// The search bar of lists: a rounded field on the denim strip with the scheme's magnifier (hidden while
// there is text), a clear button and an optional Cancel button of our own. Main thread only.
#pragma once

#include <QLineEdit>
#include <QWidget>

class QToolButton;

namespace uikit {

class SearchBarWithCustomization : public QWidget {
    Q_OBJECT
public:
    explicit SearchBarWithCustomization(QWidget* parent = nullptr);
    QLineEdit* searchTextField() const { return field_; }
    QToolButton* cancelButton() const { return cancel_; }
    QString text() const { return field_->text(); }
    void setPlaceholder(const QString& text);
    void setCancelButtonTitle(const QString& title);
    void setHideCancelButton(bool hide);
    // The grey magnifier of forms instead of the bar's own.
    void applyMonochromeIcon();
    // Lists with groups use the taller strip.
    void setWithGroups(bool withGroups);
    bool isSearchIconVisible() const;
    QSize sizeHint() const override { return {320, 44}; }

Q_SIGNALS:
    void textChanged(const QString& text);
    void cancelled();
    void searchRequested(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QLineEdit* field_;
    QToolButton* cancel_;
    QString icon_ = QStringLiteral("jeans.searchbar.searchIcon.png");
    bool withGroups_ = false;
    bool hideCancel_ = false;
};

// The search bar of the UVO screens: the bar on their light tint, its bottom edge drawn with the search
// header's pattern, and its buttons on the search button's pictures.
class UVOSearchBar : public SearchBarWithCustomization {
    Q_OBJECT
public:
    explicit UVOSearchBar(QWidget* parent = nullptr);
    static QColor tintColor() { return QColor(230, 228, 223); }

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace uikit
