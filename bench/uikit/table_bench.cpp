// One scroll step of a contact-like list, laid out and painted: it must cost the same for 10,000 rows
// as for 100, since the table keeps only the visible rows as widgets.
#include "Classes/uikit/appearance/appearancemanager.h"
#include "Classes/uikit/appearance/jeansstyle.h"
#include "platform/ui/tablecell.h"
#include "platform/ui/tableview.h"

#include <QImage>
#include <QLabel>
#include <QPainter>
#include <benchmark/benchmark.h>

namespace {

// A data source makes up its rows on demand, and a table view filled from it is scrolled by a
// small step and rendered into an image once per iteration. Style, first load and canvas are set
// up before the loop, so they stay out of the timing. The source is declared before the table that
// points to it and so outlives it.
class Contacts : public platform::ui::TableDataSource {
public:
    explicit Contacts(int rows) : rows_(rows) {}
    int numberOfRows(platform::ui::TableView&, int) const override { return rows_; }
    platform::ui::TableCell* cellForRow(platform::ui::TableView& table,
                                        platform::ui::IndexPath index) override {
        platform::ui::TableCell* cell = table.dequeueReusableCell(QStringLiteral("contact"));
        if (!cell) {
            cell = new platform::ui::TableCell(platform::ui::CellStyle::Subtitle, QStringLiteral("contact"));
        }
        // Both texts are set on every call, since a reused cell may still show another row.
        cell->textLabel()->setText(QStringLiteral("Контакт %1").arg(index.row));
        cell->detailTextLabel()->setText(QStringLiteral("В сети"));
        return cell;
    }

private:
    int rows_;
};

void BM_TableScrollStep(benchmark::State& state) {
    uikit::JeansStyle::install();
    Contacts contacts(static_cast<int>(state.range(0)));
    platform::ui::TableView table;
    table.setDataSource(&contacts);
    table.resize(360, 640);
    table.setAttribute(Qt::WA_DontShowOnScreen);
    table.show();
    table.reloadData();
    QImage canvas(table.size(), QImage::Format_ARGB32_Premultiplied);
    int y = 0;
    const int maxY = std::max(0, int(state.range(0)) * table.rowHeight() - table.height());
    for (auto _ : state) {
        // Steps of 37 pixels wrap at maxY: with maxY 100 the offsets run 37, 74, 11. The lower
        // bound of 1 avoids a modulo by zero when all rows fit, and y then stays 0.
        y = (y + 37) % std::max(1, maxY);
        table.setContentOffset(QPoint(0, y));
        QPainter painter(&canvas);
        table.render(&painter);
    }
}

} // namespace

BENCHMARK(BM_TableScrollStep)->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond);
