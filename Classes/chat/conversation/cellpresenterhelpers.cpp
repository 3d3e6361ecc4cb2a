/*
 * Small helpers for the row presenters: fonts, shortened labels, frames, measured text and the
 * reporting of taps. A tap goes from the cell to its delegate with the tapped view's rectangle,
 * moved into table coordinates.
 */
#include "Classes/chat/conversation/cellpresenterhelpers.h"

#include "Classes/chat/conversation/mcchatcellfactory.h"
#include "Classes/chat/conversation/mcchatconversationtablecell.h"
#include "platform/ui/tableview.h"

#include <QFontMetrics>
#include <QLabel>
#include <cmath>

namespace chatcells {

namespace {

// A view at (10, 5) of a cell whose row starts at y 400 gives (10, 405). Without a table or a row
// for the cell, the rectangle stays in the cell's coordinates.
QRect rectInTable(MCChatConversationTableCell* cell, QWidget* view) {
    if (!cell || !view) {
        return {};
    }
    const QRect inCell(view->mapTo(cell, QPoint(0, 0)), view->size());
    MIMessageCollectionPresenterContext* context = cell->sectionPresenterContext();
    platform::ui::TableView* table = context ? context->tableView() : nullptr;
    const auto index = table ? table->indexPathForCell(cell) : std::nullopt;
    if (!index) {
        return inCell;
    }
    // In the table's content coordinates, as its row rectangles are.
    return inCell.translated(table->rectForRow(*index).topLeft());
}

} // namespace

QFont pixelFont(double size, bool isBold) {
    QFont font;
    font.setPixelSize(int(std::lround(size)));
    font.setBold(isBold);
    return font;
}

// Measures with the label's font, so the font has to be set before.
QString elided(const QLabel* label, const QString& text, int width) {
    return QFontMetrics(label->font()).elidedText(text, Qt::ElideRight, width);
}

void setFrame(QWidget* view, const QRectF& r) {
    if (view) {
        // Each number is rounded by itself; an empty rectangle collapses to size 0 at its place.
        view->setGeometry(r.toAlignedRect().isEmpty()
                              ? QRect(int(r.x()), int(r.y()), 0, 0)
                              : QRect(qRound(r.x()), qRound(r.y()), qRound(r.width()), qRound(r.height())));
    }
}

MCTextIMRowItemCustomData* textDataOf(RowItemData& row) {
    return dynamic_cast<MCTextIMRowItemCustomData*>(MCChatCellFactory::customDataForItemData(row));
}

double preparedTextHeight(RowItemData& row, double maxWidth, double fontSize) {
    MCTextIMRowItemCustomData* data = textDataOf(row);
    const MCMsgPtr m = row.message();
    if (!data || !m) {
        return 0;
    }
    const double h = data->prepareStyledTextOfMessage(*m, maxWidth, fontSize, row.contentDataDirty);
    // Clearing the flag lets later measurements reuse the parsed text. Without text data or a
    // message it stays set.
    row.contentDataDirty = false;
    return h;
}

void report(MCChatConversationTableCell* cell, MCUIAction action, const MCMsgPtr& message, QWidget* view) {
    if (!cell || !cell->collectionPresenterDelegate()) {
        return;
    }
    // Without a view the delegate gets an empty rectangle.
    cell->collectionPresenterDelegate()->handleUIAction(action, message,
                                                        view ? rectInTable(cell, view) : QRect());
}

} // namespace chatcells
