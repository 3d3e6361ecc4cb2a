/*
 * Builds the table that fills a profile screen and the labels over its sections; the rows
 * themselves come from the source and delegate passed in.
 */
#include "Classes/profiles/sectiontitle.h"

#include "platform/ui/style.h"
#include "platform/ui/tableview.h"

#include <QLabel>
#include <QVBoxLayout>

namespace profiles {

platform::ui::TableView* makeGroupedTable(QWidget* screen, const QString& name,
                                          platform::ui::TableDataSource* source,
                                          platform::ui::TableDelegate* delegate) {
    auto* table = new platform::ui::TableView(platform::ui::TableStyle::Grouped, screen);
    table->setObjectName(name);
    table->setBackgroundColor(QColor(239, 239, 239));
    table->setSeparatorColor(QColor(221, 221, 221));
    table->setDataSource(source);
    table->setDelegate(delegate);
    // The layout is installed on the screen itself, so the screen must not have one yet; the zero
    // margins let the table reach its edges.
    auto* layout = new QVBoxLayout(screen);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(table);
    return table;
}

QWidget* sectionTitleView(const QString& title) {
    if (title.isEmpty()) {
        return nullptr;
    }
    // The label has no parent, so it belongs to whoever receives it.
    auto* label = new QLabel(title);
    label->setTextFormat(Qt::PlainText);
    label->setFont(platform::ui::Style::makeFont(14, QFont::DemiBold));
    label->setContentsMargins(16, 8, 16, 2);
    label->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    platform::ui::Style::setTextColor(label, QColor(0x4C, 0x56, 0x60));
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

} // namespace profiles
