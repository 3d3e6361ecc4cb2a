// A scroll step of the recycling table: move the list by part of a row and paint what is in sight.
// The cost must not grow with the number of rows.
#include "bench/support/benchmain.h"
#include "platform/ui/tableview.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <benchmark/benchmark.h>

using namespace platform::ui;

namespace {

class Rows : public TableDataSource {
public:
    explicit Rows(int n) : n_(n) {}
    int numberOfSections(TableView&) const override { return 10; }
    int numberOfRows(TableView&, int) const override { return n_ / 10; }
    QString titleForHeader(TableView&, int s) const override { return QStringLiteral("Раздел %1").arg(s); }
    TableCell* cellForRow(TableView& t, IndexPath ip) override {
        TableCell* c = t.dequeueReusableCell("row");
        if (!c) {
            c = new TableCell(CellStyle::Subtitle, "row");
        }
        c->textLabel()->setText(QStringLiteral("Контакт %1").arg(ip.row));
        c->detailTextLabel()->setText(QStringLiteral("В сети"));
        c->setAccessory(CellAccessory::DisclosureIndicator);
        return c;
    }

private:
    int n_;
};

void BM_TableScrollStep(benchmark::State& state) {
    const int rows = int(state.range(0));
    Rows source(rows);
    TableView table;
    table.resize(360, 640);
    table.setDataSource(&source);
    table.show();
    QImage frame(table.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    QScrollBar* bar = table.verticalScrollBar();
    // Scroll through the middle of the list, where every section's rows are alike.
    const int start = bar->maximum() / 2 - 2000;
    int y = start;
    for (auto _ : state) {
        y += 17;
        if (y > start + 4000) {
            y = start;
        }
        bar->setValue(y);
        QPainter p(&frame);
        table.viewport()->render(&p);
        p.end();
        benchmark::DoNotOptimize(frame.constBits());
    }
    state.counters["rows"] = rows;
}
BENCHMARK(BM_TableScrollStep)->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    return tivra::bench::runBenchmarks<QApplication>(argc, argv);
}
