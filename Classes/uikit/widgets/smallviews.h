// A spinner beside a label (and the cell that holds one), page dots with highlighted pages, and a cell
// of a row of views. Main thread only.
#pragma once

#include "Classes/uikit/images/imageviews.h"
#include "platform/ui/tablecell.h"

#include <QSet>
#include <QWidget>

class QLabel;

namespace uikit {

class ProgressOverlayView : public QWidget {
    Q_OBJECT
public:
    explicit ProgressOverlayView(QWidget* parent = nullptr);
    QString labelText() const;
    void setLabelText(const QString& text);
    void startAnimating();
    void stopAnimating();
    RotatingImageView* progressView() const { return spinner_; }
    QLabel* labelView() const { return label_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void relayout();
    RotatingImageView* spinner_;
    QLabel* label_;
};

class ProgressViewCell : public platform::ui::TableCell {
    Q_OBJECT
public:
    explicit ProgressViewCell(const QString& reuseIdentifier = {}, QWidget* parent = nullptr);
    ProgressOverlayView* overlayView() const { return overlay_; }

protected:
    void layoutContent() override;

private:
    ProgressOverlayView* overlay_;
};

class HighlightablePageControl : public QWidget {
    Q_OBJECT
public:
    explicit HighlightablePageControl(QWidget* parent = nullptr);
    int numberOfPages() const { return pages_; }
    void setNumberOfPages(int pages);
    int currentPage() const { return current_; }
    void setCurrentPage(int page);
    void setHighlighted(bool on, int page);
    void addHighlightAtPage(int page) { setHighlighted(true, page); }
    void removeHighlightAtPage(int page) { setHighlighted(false, page); }
    void removeAllHighlights();
    bool isHighlighted(int page) const { return highlighted_.contains(page); }
    QColor highlightedPageColor = QColor::fromRgbF(0.24f, 0.372f, 0.639f);
    QSize sizeHint() const override;

Q_SIGNALS:
    void currentPageChanged(int page);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    int pages_ = 0;
    int current_ = 0;
    QSet<int> highlighted_;
};

class CustomViewTableCell : public platform::ui::TableCell {
    Q_OBJECT
public:
    explicit CustomViewTableCell(QWidget* parent = nullptr);
    void setViews(const QList<QWidget*>& views);
    void removeAllViews();
    QMargins padding;
    int horizontalSpacing = 6;
    int verticalSpacing = 4;
    bool horizontal = true;

protected:
    void layoutContent() override;

private:
    QList<QWidget*> views_;
};

} // namespace uikit
