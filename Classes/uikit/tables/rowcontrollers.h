// The row-controller table kit: each row of a table is one controller that holds the row's display
// properties, supplies (makes or reuses) its cell copying in only what differs, answers its height, and
// reports a tap. Cells: a title with a short value beside it, and a title with a wrapping text beside it
// or, without room, under it. Main thread only.
#pragma once

#include "Classes/uikit/tables/generictable.h"

#include <QColor>
#include <QFont>
#include <QLabel>
#include <limits>

namespace uikit {

class UITableViewCellController : public CellController {
public:
    ~UITableViewCellController() override = default;
    std::function<void(UITableViewCellController&, platform::ui::IndexPath)> onSelect;
    platform::ui::SelectionStyle selectionStyle = platform::ui::SelectionStyle::Highlight;
    platform::ui::CellAccessory accessoryType = platform::ui::CellAccessory::None;
    QString text;
    std::optional<QFont> font;
    std::optional<QColor> textColor;
    QColor backgroundColor = Qt::white;
    QString cellIdentifier = QStringLiteral("UITableViewCell");
    QString detailText;
    std::optional<QFont> detailFont;
    std::optional<QColor> detailTextColor;
    int tagValue = 0;

    platform::ui::TableCell* cellForRow(platform::ui::TableView& table,
                                        platform::ui::IndexPath index) override;
    int tag() const override { return tagValue; }
    bool didSelectRow(platform::ui::TableView& table, platform::ui::IndexPath index) override;
    std::optional<int> heightForRow(platform::ui::TableView& table, platform::ui::IndexPath) override;

    // Copies what differs; answers how many changes asked for layout and for display.
    struct Marks {
        int layout = 0;
        int display = 0;
    };
    Marks configure(platform::ui::TableCell& cell) const;

    // Allowance of an accessory in the height rules.
    static int accessoryAllowance(platform::ui::CellAccessory accessory);

protected:
    virtual platform::ui::TableCell* makeCell() const;
    virtual void configureOwn(platform::ui::TableCell&, Marks&) const {}
};

class SubValueCell : public platform::ui::TableCell {
    Q_OBJECT
public:
    explicit SubValueCell(const QString& identifier, QWidget* parent = nullptr);
    QLabel* mainLabel() const { return main_; }
    QLabel* subvalueLabel() const { return value_; }
    QLabel* rightImageView() const { return image_; }

protected:
    void layoutContent() override;

private:
    QLabel* main_;
    QLabel* value_;
    QLabel* image_;
};

class SubValueCellController : public UITableViewCellController {
public:
    SubValueCellController() { cellIdentifier = QStringLiteral("SubValueCell"); }
    QString subvalue() const { return subvalue_; }
    void setSubvalue(const QString& value) {
        subvalue_ = value.isNull() ? QString(QLatin1String("")) : value;
    }
    std::optional<QColor> subvalueColor;

protected:
    platform::ui::TableCell* makeCell() const override { return new SubValueCell(cellIdentifier); }
    void configureOwn(platform::ui::TableCell& cell, Marks& marks) const override;

private:
    QString subvalue_ = QStringLiteral("");
};

class SubTextCell : public platform::ui::TableCell {
    Q_OBJECT
public:
    static constexpr int kMargin = 10;
    static constexpr int kSpacing = 10;
    static constexpr int kGap = 5;
    explicit SubTextCell(const QString& identifier, QWidget* parent = nullptr);
    QLabel* mainLabel() const { return main_; }
    QLabel* subtextLabel() const { return sub_; }
    static int rowHeight(const platform::ui::TableView& table, const QString& title, const QString& subtext,
                         const QFont& subtextFont, platform::ui::CellAccessory accessory);
    static QFont titleFont();
    static QFont defaultSubtextFont();

protected:
    void layoutContent() override;

private:
    QLabel* main_;
    QLabel* sub_;
};

class SubTextCellController : public UITableViewCellController {
public:
    SubTextCellController() { cellIdentifier = QStringLiteral("SubTextCell"); }
    QString subtext() const { return subtext_; }
    void setSubtext(const QString& value) {
        subtext_ = value.isNull() ? QString(QLatin1String("")) : value;
        cached_ = kInvalid;
    }
    void setText(const QString& value) {
        text = value;
        cached_ = kInvalid;
    }
    std::optional<QFont> subtextFont;
    std::optional<int> heightForRow(platform::ui::TableView& table, platform::ui::IndexPath) override;
    bool heightCached() const { return cached_ != kInvalid; }

protected:
    platform::ui::TableCell* makeCell() const override { return new SubTextCell(cellIdentifier); }
    void configureOwn(platform::ui::TableCell& cell, Marks& marks) const override;

private:
    static constexpr int kInvalid = std::numeric_limits<int>::max();
    QString subtext_ = QStringLiteral("");
    int cached_ = kInvalid;
    int cachedWidth_ = -1;
};

// A label that reports clicks.
class TappableLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;

Q_SIGNALS:
    void tapped(TappableLabel* label);

protected:
    void mousePressEvent(QMouseEvent*) override { Q_EMIT tapped(this); }
};

} // namespace uikit
