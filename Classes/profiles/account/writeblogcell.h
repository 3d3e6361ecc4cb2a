// The micropost row of a KVIM account's screen: a plain row with a small speech-bubble tail sticking
// out above it, which turns blue while the row is pressed. The tail lies on the table beside the row (a
// row clips what it holds), and follows the row wherever it is laid out. Main thread.
#pragma once

#include "platform/ui/tablecell.h"

#include <QPointer>

class QLabel;

namespace profiles {

class WriteBlogTableCell : public platform::ui::TableCell {
    Q_OBJECT
public:
    explicit WriteBlogTableCell(QWidget* parent = nullptr);
    ~WriteBlogTableCell() override;
    // How long the tail takes to light up or go dark.
    static constexpr int kHighlightMs = 150;

    // Where the tail stands from the row's left edge; 0 puts it in the middle.
    qreal tailOffset() const { return tailOffset_; }
    void setTailOffset(qreal offset);
    void setHighlighted(bool highlighted, bool animated = false) override;

    QLabel* tailNormal() const { return tailNormal_; }
    QLabel* tailPressed() const { return tailPressed_; }
    // The pressed tail's opacity (0 at rest, 1 pressed).
    qreal pressedOpacity() const;

protected:
    // Wherever the row goes, its tails follow.
    bool event(QEvent* event) override;

private:
    void placeTails();

    qreal tailOffset_ = 0;
    QPointer<QLabel> tailNormal_;
    QPointer<QLabel> tailPressed_;
};

} // namespace profiles
