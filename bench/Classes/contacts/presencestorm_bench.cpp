// A presence storm: every one of 5,000 listed contacts changes its presence and its name, one
// notification each, as the core's events arrive on the main thread. The contact-list model follows
// with a table on screen. The figure that matters is the longest single stretch the main thread spends
// in the list's work (the notification handler, or applying one result to the table): it must stay
// under one 16 ms frame: the handler of one notification, and every event of the main loop. The list's
// sorting and differencing run on its own worker meanwhile.
#include "Classes/contactlist/listmodel/buddylistcontroller.h"
#include "Classes/contacts/buddy.h"
#include "Classes/contacts/compositebuddylist.h"
#include "bench/Classes/contacts/mainthreadtimer.h"
#include "platform/foundation/notificationcenter.h"
#include "platform/ui/tablecell.h"
#include "platform/ui/tableview.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <benchmark/benchmark.h>

namespace {

using platform::ui::IndexPath;

// Times every slice of main-thread work the model hands the table.
class TimedTable : public ListControllerDelegate, public platform::ui::TableDataSource {
public:
    TimedTable() {
        table.setDataSource(this);
        table.resize(360, 640);
        table.show();
    }
    void listControllerUpdated(ListController& c, const ListUpdateInfo* info) override {
        QElapsedTimer t;
        t.start();
        c.updateTable(table, info);
        longestApplyNs = std::max(longestApplyNs, t.nsecsElapsed());
        ++results;
        model = &c;
    }
    int numberOfSections(platform::ui::TableView&) const override {
        return model ? model->numberOfSections() : 0;
    }
    int numberOfRows(platform::ui::TableView&, int s) const override {
        return model ? model->numberOfRowsInSection(s) : 0;
    }
    platform::ui::TableCell* cellForRow(platform::ui::TableView& t, IndexPath index) override {
        auto* cell = t.dequeueReusableCell(QStringLiteral("c"));
        if (!cell)
            cell = new platform::ui::TableCell(platform::ui::CellStyle::Default, QStringLiteral("c"));
        if (auto b = BuddyListController::buddyAt(model->objectAtIndexPath(index)))
            cell->textLabel()->setText(b->displayName());
        return cell;
    }

    platform::ui::TableView table;
    ListController* model = nullptr;
    qint64 longestApplyNs = 0;
    int results = 0;
};

void drain(ListController& model) {
    while (model.isRecalculating())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QCoreApplication::processEvents();
}

void BM_PresenceStorm(benchmark::State& state) {
    const int count = int(state.range(0));
    CompositeBuddyList composite;
    QList<BuddyPtr> buddies;
    for (int i = 0; i < count; ++i) {
        auto b = std::make_shared<Buddy>(QStringLiteral("user%1@example.test").arg(i), IMContactHandle());
        b->updateInfo(
            {{QStringLiteral("friendly"), QStringLiteral("Контакт %1").arg(i, 5, 10, QLatin1Char('0'))},
             {QStringLiteral("pid"), QStringLiteral("me|mmp|user%1").arg(i)}});
        buddies << b;
    }
    composite.addBuddies(buddies);
    TimedTable table;
    BuddyListController model(&composite);
    table.model = &model;
    model.setDelegate(&table);
    drain(model);

    qint64 longestHandlerNs = 0;
    int round = 0;
    for (auto _ : state) {
        table.longestApplyNs = 0;
        longestHandlerNs = 0;
        mainthreadtimer::reset();
        ++round;
        for (int i = 0; i < count; ++i) {
            const BuddyPtr& b = buddies[(i * 7919) % count];
            QElapsedTimer t;
            t.start();
            // Presence and a new name: the contact moves in the sorted list.
            b->updateInfoAndNotifyPresenceChange(
                {{QStringLiteral("friendly"),
                  QStringLiteral("Контакт %1-%2").arg((i * 31) % count).arg(round)}});
            longestHandlerNs = std::max(longestHandlerNs, t.nsecsElapsed());
            if (i % 50 == 0)
                QCoreApplication::processEvents(); // the main loop turns between core events
        }
        drain(model);
    }
    // Every main-thread event of the storm: deliveries, their table updates, the next start.
    state.counters["longest_event_ms"] = double(mainthreadtimer::longestNs()) / 1e6;
    state.counters["longest_handler_ms"] = double(longestHandlerNs) / 1e6;
    state.counters["longest_apply_ms"] = double(table.longestApplyNs) / 1e6;
    state.counters["results"] = table.results;
    state.counters["contacts"] = count;
}
BENCHMARK(BM_PresenceStorm)->Arg(5000)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
