// What the conversation row presenters share: fonts and frames in points, elided labels, the refresh mask
// of a row that shows the same message again, a row's measured text, and reporting a tap on a row's part
// to the conversation screen. Main thread only.
#pragma once

#include "Classes/chat/conversation/cellpresenters.h"

#include <QFont>
#include <QRectF>
#include <QString>
#include <optional>

class MCChatConversationTableCell;
class MCTextIMRowItemCustomData;
class QLabel;
class QWidget;

namespace chatcells {

QFont pixelFont(double size, bool isBold = false);

QString elided(const QLabel* label, const QString& text, int width);

void setFrame(QWidget* view, const QRectF& r);

// The elements to refresh for a row that shows the same message again: none when the fast path has done
// the work; else the dirty values of its content type, and a new content type also takes its elements.
template <typename Presenter>
std::optional<unsigned> dirtyMaskForSameMessage(Presenter& presenter, unsigned& currentMask,
                                                unsigned timeBit) {
    if (presenter.fastPrepareCellForDisplay()) {
        return std::nullopt;
    }
    unsigned dirty = 0;
    if (presenter.isSameContentType()) {
        dirty = presenter.dirtyValuesMaskForSameMessageAndContent();
    } else {
        currentMask = presenter.elemsMaskForCurrentContent();
        dirty = presenter.dirtyValuesMaskForSameMessageAndNewContent();
    }
    if (presenter.itemData()->timeUIDirty) {
        dirty |= timeBit;
    }
    return dirty;
}

MCTextIMRowItemCustomData* textDataOf(RowItemData& row);

// Lays the row's text out at `maxWidth` (parsed again when the row's content changed) and answers its
// height.
double preparedTextHeight(RowItemData& row, double maxWidth, double fontSize);

// Tells the conversation screen of a tap on `view` of the cell's row, with the view's place in the table.
void report(MCChatConversationTableCell* cell, MCUIAction action, const MCMsgPtr& message, QWidget* view);

} // namespace chatcells
