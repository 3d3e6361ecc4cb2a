// The contact list's sort as its worker runs it: N rows ordered by sort rank, then by name in the
// locale without case, optionally in sections by group title, as the list orders its contacts. The
// rows' values are read beforehand, as the main thread reads them, so only the worker's part is timed.
#include "Classes/contactlist/listmodel/listcontroller.h"

#include <QRandomGenerator>
#include <benchmark/benchmark.h>

namespace {

class Row : public ListObject {
public:
    QVariant valueForKey(const QString&) override { return {}; }
};

void BM_ContactListSort(benchmark::State& state) {
    const int n = int(state.range(0));
    const bool sections = state.range(1) != 0;
    ListController::Recipe recipe;
    if (sections)
        recipe.sections = SortDescriptor{QStringLiteral("groupName"), true, ListComparison::GroupTitles};
    recipe.sorts << SortDescriptor{QStringLiteral("sortOrder"), true, ListComparison::Default}
                 << SortDescriptor{QStringLiteral("displayName"), true,
                                   ListComparison::LocalizedCaseInsensitive};
    recipe.conferencesTitle = QStringLiteral("Конференции");
    recipe.phonesTitle = QStringLiteral("Телефоны");

    // Names in both scripts and cases, ranks 1 (online) and 3 (offline), 20 groups: a fixed seed, so
    // every run sorts the same list.
    QRandomGenerator random(7);
    static const QStringList first = {"Анна",  "boris", "Виктор", "Galina", "дмитрий", "Elena",
                                      "Жанна", "zoya",  "Игорь",  "Kirill", "лариса",  "Mikhail"};
    QList<ListController::Row> rows;
    for (int i = 0; i < n; ++i) {
        QVariantList values;
        if (sections)
            values << QStringLiteral("Группа %1").arg(random.bounded(20));
        values << (random.bounded(3) == 0 ? 1 : 3)
               << QStringLiteral("%1 %2")
                      .arg(first[random.bounded(int(first.size()))])
                      .arg(random.bounded(100000));
        rows << ListController::Row{std::make_shared<Row>(), values};
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(ListController::prepareList(recipe, rows));
}

BENCHMARK(BM_ContactListSort)
    ->ArgsProduct({{2000, 5000}, {0, 1}})
    ->ArgNames({"contacts", "sections"})
    ->Unit(benchmark::kMillisecond);

} // namespace
