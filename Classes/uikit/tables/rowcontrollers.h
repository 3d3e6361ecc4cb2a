// The row-controller table kit: each row of a table is one controller that holds the row's display
// properties, supplies (makes or reuses) its cell copying in only what differs, answers its height, and
// reports a tap. Cells: a title with a short value beside it, and a title with a wrapping text beside it
// or, without room, under it. Main thread only.
#pragma once

#include "Classes/uikit/tables/generictable.h"

#include <QColor>
#include <QFont>
#include <QImage>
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
    // The cell's picture at the left; null shows none. While the row is highlighted or selected the
    // selected picture stands in its place (cells the controller made itself).
    QImage image;
    QImage selectedImage;
    // The title's colour while the row is highlighted; unset keeps the cell's.
    std::optional<QColor> selectedTextColor;
    std::optional<QColor> detailSelectedTextColor;
    // Wrap the title (and the detail) over lines, or keep one line.
    bool wordWrap = true;
    bool detailWordWrap = true;
    // 0 left, 1 centre, 2 right; the detail keeps the cell style's alignment unless one is set.
    int textAlignment = 0;
    std::optional<int> detailTextAlignment;
    bool shouldIndentWhileEditing = true;
    // While editing, a cell with an editing accessory shows the row's own accessory instead.
    bool hidesAccessoryWhenEditing = true;
    // The style of a newly made base cell.
    platform::ui::CellStyle cellStyle = platform::ui::CellStyle::Value1;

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
    // The label that shows the title: the cell's own for the kit's cells, else the standard one.
    virtual QLabel* titleLabelOf(platform::ui::TableCell& cell) const { return cell.textLabel(); }
};

// The base row's cell: its picture swaps to the selected one while the row is highlighted or selected.
class RowControllerCell : public platform::ui::TableCell {
    Q_OBJECT
public:
    using TableCell::TableCell;
    void setImages(const QImage& normal, const QImage& selected);
    void setHighlighted(bool highlighted, bool animated = false) override;
    void setSelected(bool selected, bool animated = false) override;
    bool showsSelectedImage() const { return showingSelected_; }

private:
    void showImage();
    QImage normal_;
    QImage selected_;
    bool showingSelected_ = false;
    bool hadImage_ = false;
};

class SubValueCell : public platform::ui::TableCell {
    Q_OBJECT
public:
    explicit SubValueCell(const QString& identifier, QWidget* parent = nullptr);
    QLabel* mainLabel() const { return main_; }
    QLabel* subvalueLabel() const { return value_; }
    QLabel* rightImageView() const { return image_; }
    // A label's font shrinks, down to the minimum size, until its text fits its width.
    struct Fitting {
        bool adjustsFontSizeToFitWidth = false;
        double minimumFontSize = 0;
        bool operator==(const Fitting&) const = default;
    };
    Fitting titleFitting() const { return titleFit_; }
    void setTitleFitting(Fitting fitting);
    Fitting subvalueFitting() const { return valueFit_; }
    void setSubvalueFitting(Fitting fitting);

protected:
    void layoutContent() override;

private:
    static QFont fit(QLabel* label, const QFont& base, Fitting fitting);
    QLabel* main_;
    QLabel* value_;
    QLabel* image_;
    Fitting titleFit_, valueFit_;
    QFont titleFont_, valueFont_;
    QFont titleFitted_, valueFitted_;
};

class SubValueCellController : public UITableViewCellController {
public:
    SubValueCellController() {
        cellIdentifier = QStringLiteral("SubValueCell");
        wordWrap = false; // the title is one line
    }
    QString subvalue() const { return subvalue_; }
    void setSubvalue(const QString& value) {
        subvalue_ = value.isNull() ? QString(QLatin1String("")) : value;
    }
    std::optional<QColor> subvalueColor;
    std::optional<QColor> subvalueSelectedColor;
    std::optional<QFont> subvalueFont;
    // 0 left, 1 centre, 2 right (the default).
    int subvalueTextAlignment = 2;
    SubValueCell::Fitting titleFitting;
    SubValueCell::Fitting subvalueFitting;

protected:
    platform::ui::TableCell* makeCell() const override { return new SubValueCell(cellIdentifier); }
    void configureOwn(platform::ui::TableCell& cell, Marks& marks) const override;
    QLabel* titleLabelOf(platform::ui::TableCell& cell) const override;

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

// What the two wrapping-text rows share: the subtext (null stored as empty), its font, and a height
// cached for one table width that setting the title, the subtext or the accessory invalidates.
class SubtextRowController : public UITableViewCellController {
public:
    QString subtext() const { return subtext_; }
    void setSubtext(const QString& value) {
        subtext_ = value.isNull() ? QString(QLatin1String("")) : value;
        invalidateHeight();
    }
    void setText(const QString& value) {
        text = value;
        invalidateHeight();
    }
    void setAccessoryType(platform::ui::CellAccessory accessory) {
        accessoryType = accessory;
        invalidateHeight();
    }
    std::optional<QFont> subtextFont;
    std::optional<int> heightForRow(platform::ui::TableView& table, platform::ui::IndexPath) override;
    bool heightCached() const { return cached_ != kInvalid; }

protected:
    virtual int computeHeight(const platform::ui::TableView& table) const = 0;
    void invalidateHeight() { cached_ = kInvalid; }
    QFont effectiveSubtextFont() const;
    // Copies the subtext and its font into the cell's subtext label.
    void configureLabels(QLabel* subtext, Marks& marks) const;

private:
    static constexpr int kInvalid = std::numeric_limits<int>::max();
    QString subtext_ = QStringLiteral("");
    int cached_ = kInvalid;
    int cachedWidth_ = -1;
};

class SubTextCellController : public SubtextRowController {
public:
    SubTextCellController() {
        cellIdentifier = QStringLiteral("SubTextCell");
        wordWrap = false; // the title is one line
    }

protected:
    platform::ui::TableCell* makeCell() const override { return new SubTextCell(cellIdentifier); }
    void configureOwn(platform::ui::TableCell& cell, Marks& marks) const override;
    QLabel* titleLabelOf(platform::ui::TableCell& cell) const override;
    int computeHeight(const platform::ui::TableView& table) const override;
};

class URLImageView;

// A title, and under it a downloaded picture of a set size beside a wrapping text.
class SubImageTextCell : public platform::ui::TableCell {
    Q_OBJECT
public:
    static constexpr int kMargin = 10;
    static constexpr int kGap = 5;
    static constexpr int kImageGap = 10;
    explicit SubImageTextCell(const QString& identifier, QWidget* parent = nullptr);
    QLabel* mainLabel() const { return main_; }
    QLabel* subtextLabel() const { return sub_; }
    URLImageView* imageView() const { return image_; }
    QSize imageSize() const { return imageSize_; }
    void setImageSize(QSize size);
    static int rowHeight(const platform::ui::TableView& table, const QString& subtext, const QFont& font,
                         QSize imageSize, platform::ui::CellAccessory accessory);

protected:
    void layoutContent() override;

private:
    QLabel* main_;
    QLabel* sub_;
    URLImageView* image_;
    QSize imageSize_{0, 0};
};

class SubImageTextCellController : public SubtextRowController {
public:
    SubImageTextCellController() {
        cellIdentifier = QStringLiteral("SubImageTextCell");
        wordWrap = false; // the title is one line
    }
    QSize imageSize() const { return imageSize_; }
    void setImageSize(QSize size) {
        imageSize_ = size;
        invalidateHeight();
    }
    // The picture's address does not change the row's height.
    QString imageUrl = QStringLiteral("");
    QImage placeholderImage;
    int imageActivityIndicatorStyle = 2;

protected:
    platform::ui::TableCell* makeCell() const override { return new SubImageTextCell(cellIdentifier); }
    void configureOwn(platform::ui::TableCell& cell, Marks& marks) const override;
    QLabel* titleLabelOf(platform::ui::TableCell& cell) const override;
    int computeHeight(const platform::ui::TableView& table) const override;

private:
    QSize imageSize_{0, 0};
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
