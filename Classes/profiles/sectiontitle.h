// The grouped tables of the profile screens: light grey, filling their screen, with section titles in
// dark grey so that they read on it. Main thread.
#pragma once

#include <QString>

class QWidget;

namespace platform::ui {
class TableDataSource;
class TableDelegate;
class TableView;
} // namespace platform::ui

namespace profiles {

// A grouped table filling `screen`, answered by `source` and `delegate`.
platform::ui::TableView* makeGroupedTable(QWidget* screen, const QString& name,
                                          platform::ui::TableDataSource* source,
                                          platform::ui::TableDelegate* delegate);

// Null for an empty title.
QWidget* sectionTitleView(const QString& title);

} // namespace profiles
