// A table whose registered fields give up the keyboard when a section header or footer is clicked, as
// the form screens of the web session want; clicks on rows leave the editing alone. Main thread only.
#pragma once

#include "platform/ui/tableview.h"

#include <QList>
#include <QPointer>

namespace uikit {

class JEQTouchableTableView : public platform::ui::TableView {
    Q_OBJECT
public:
    explicit JEQTouchableTableView(platform::ui::TableStyle style = platform::ui::TableStyle::Grouped,
                                   QWidget* parent = nullptr);
    // False when the view is already registered (it stays registered once).
    bool addFirstResponder(QWidget* view);
    void removeFirstResponder(QWidget* view);
    // The first registered view that has the keyboard focus, or null.
    QWidget* currentFirstResponder() const;
    int registeredCount() const { return int(responders_.size()); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // True when the click at `viewportPos` lay in a header or footer and the field gave up the focus.
    bool endEditingAt(QPoint viewportPos);
    QList<QPointer<QWidget>> responders_;
};

} // namespace uikit
