/*
 * Draws the date headings in a chat: a centred pill holding an icon, a day label and a month
 * label. adjustCellForItem hides the message bubble and fills the labels, and
 * prepareCellForDisplay measures their text to size and place the pill, so the labels must be
 * filled first. cleanupCell gives the cell back with its bubble showing.
 */
#include "Classes/chat/conversation/cellpresenters.h"

#include "Classes/chat/conversation/mcchatcelluicache.h"
#include "Classes/chat/conversation/mcchatconversationtablecell.h"
#include "Classes/uikit/strings/localization.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/userdefaults.h"

#include <QFontMetrics>
#include <QLabel>

using uikit::loc;

namespace {

// Month names follow the first AppleLanguages entry; with an empty list QLocale() supplies the
// default locale.
QLocale preferredLocale() {
    const QStringList languages =
        platform::UserDefaults::standard().stringList(QStringLiteral("AppleLanguages"));
    return languages.isEmpty() ? QLocale() : QLocale(languages.first());
}

} // namespace

// ---- Date rows ----

double MCDateChatCellPresenter::heightOfCellItem(RowItemData&, double) {
    return 28;
}

void MCDateChatCellPresenter::setDate(const QDateTime& date, QLabel* dayLabel, QLabel* monthLabel) {
    // Local time decides the day: at UTC+2 a message of 23:30 UTC is headed with the next day's
    // date.
    const QDate day = date.toLocalTime().date();
    const QDate today = platform::Clock::instance().now().toLocalTime().date();
    if (day == today) {
        // Today's messages after yesterday's are headed by the word, as the call log says it.
        dayLabel->setText(loc(QStringLiteral("Today")));
        // Without this a reused label would keep its old month beside the word.
        monthLabel->clear();
        monthLabel->adjustSize();
        dayLabel->adjustSize();
        return;
    }
    QString month = preferredLocale().monthName(day.month(), QLocale::LongFormat);
    // History of another year (an imported one, years back) says which year: "17 мая 2013".
    if (day.year() != today.year()) {
        month += QLatin1Char(' ') + QString::number(day.year());
    }
    monthLabel->setText(month);
    dayLabel->setText(QString::number(day.day()));
    monthLabel->adjustSize();
    dayLabel->adjustSize();
}

void MCDateChatCellPresenter::adjustCellForItem() {
    if (isSameItem()) {
        return;
    }
    MCChatItemCellPresenter::adjustCellForItem();
    if (!cell_ || !container()) {
        return;
    }
    cell_->bubbleImageView()->hide();
    auto* day = qobject_cast<QLabel*>(viewWithTag(container(), 15));
    auto* month = qobject_cast<QLabel*>(viewWithTag(container(), 16));
    if (day && month && itemData_) {
        setDate(itemData_->date(), day, month);
    }
    cacheCurrentItem();
}

void MCDateChatCellPresenter::prepareCellForDisplay() {
    QWidget* c = container();
    auto* day = qobject_cast<QLabel*>(viewWithTag(c, 15));
    auto* month = qobject_cast<QLabel*>(viewWithTag(c, 16));
    QWidget* pill = viewWithTag(c, 2);
    QWidget* icon = viewWithTag(c, 3);
    if (!c || !day || !month || !pill || !icon) {
        return;
    }
    c->resize(cell_->contentSubview()->size());
    const QSize d = QFontMetrics(day->font()).size(0, day->text());
    const QSize m = QFontMetrics(month->font()).size(0, month->text());
    // The gaps are 6 before the icon, 5 before the day, 4 before the month and 9 after it. With
    // widths of 12, 14 and 30, p is 80; in a container 320 wide the pill starts at 120 and the
    // month ends at 191.
    const int p = m.width() + icon->width() + 6 + d.width() + 5 + 9 + 4;
    pill->setGeometry((c->width() - p) / 2, 0, p, pill->height());
    icon->move(pill->x() + 6, pill->y() + 4);
    day->setGeometry(icon->x() + icon->width() + 5, 5, d.width(), d.height());
    month->setGeometry(day->x() + d.width() + 4, 4, m.width(), m.height());
}

void MCDateChatCellPresenter::cleanupCell() {
    if (cell_) {
        cell_->setContentContainer(nullptr);
        // Undoes the hide in adjustCellForItem, which would otherwise outlast this date row.
        cell_->bubbleImageView()->show();
    }
    MCChatItemCellPresenter::cleanupCell();
}
