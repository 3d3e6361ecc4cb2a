// The list model: sorting, sections, folding and filters; the positional differences; the one-at-a-time
// recalculation with its hold; the table update with its reload thresholds.
#include "Classes/contactlist/listmodel/listcontroller.h"
#include "platform/ui/tablecell.h"
#include "tests/support/testsupport.h"

#include <QCollator>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <numeric>
#include <sys/stat.h>
#include <unistd.h>

using platform::ui::IndexPath;

namespace {

// A listed object with plain values; `reads` counts value reads.
class Item : public ListObject {
public:
    explicit Item(QVariantMap v) : values(std::move(v)) {}
    // A key the item lacks gives an invalid QVariant, which is how missing values enter these
    // tests. Such a read is counted too. Code that looks into `values` directly leaves the counter
    // alone.
    QVariant valueForKey(const QString& key) override {
        ++reads;
        return values.value(key);
    }
    QVariantMap values;
    int reads = 0;
};
using ItemPtr = std::shared_ptr<Item>;

// Without a section the "group" key is left out altogether, so the model meets a missing value and
// not an empty one.
ItemPtr item(const QString& name, const QVariant& section = {}, int rank = 0) {
    QVariantMap v{{QStringLiteral("name"), name}, {QStringLiteral("rank"), rank}};
    if (section.isValid())
        v.insert(QStringLiteral("group"), section);
    return std::make_shared<Item>(v);
}

// Writes each section as its value, a colon and its row names, with "-" for a missing value, so a
// whole list compares as plain strings such as "A:Al,bob". Rows are taken from the collection, so
// those of a folded section are written as well. The cast relies on every listed object being an
// Item.
QStringList names(const SectionList& list) {
    QStringList out;
    for (const SectionInfo& s : list) {
        QStringList rows;
        for (const ListObjectPtr& o : s.collection)
            rows << static_cast<Item*>(o.get())->values.value(QStringLiteral("name")).toString();
        out << (s.value.isValid() ? s.value.toString() : QStringLiteral("-")) + QStringLiteral(":") +
                   rows.join(QLatin1Char(','));
    }
    return out;
}

SectionInfo section(const QVariant& value, const QList<ListObjectPtr>& rows, bool folded = false) {
    return SectionInfo{rows, value, folded};
}

// Takes each result the way a screen does: straight into its table.
class TableDelegate : public ListControllerDelegate {
public:
    explicit TableDelegate(platform::ui::TableView* t = nullptr) : table(t) {}
    void listControllerUpdated(ListController& c, const ListUpdateInfo* info) override {
        ++updates;
        // Kept by value, so a test can still look at the report after the call has returned.
        last = info ? std::optional(*info) : std::nullopt;
        // With a table, updateTable brings the list and the table along together and is given a
        // null info as well. Without one the delegate has to take over the new list itself.
        if (table)
            c.updateTable(*table, info);
        else if (info && info->list)
            c.setList(*info->list);
    }
    platform::ui::TableView* table;
    int updates = 0;
    std::optional<ListUpdateInfo> last;
};

// A table over the model's list.
class Source : public platform::ui::TableDataSource {
public:
    explicit Source(ListController& c) : model(c) {}
    int numberOfSections(platform::ui::TableView&) const override { return model.numberOfSections(); }
    // Asks the model and not the collection, so a folded section counts as 0 rows.
    int numberOfRows(platform::ui::TableView&, int s) const override {
        return model.numberOfRowsInSection(s);
    }
    platform::ui::TableCell* cellForRow(platform::ui::TableView& t, IndexPath) override {
        // A null result means no cell is free for reuse; the new one carries the same identifier
        // so that it can be reused later. Nothing of the row is put into the cell, since the tests
        // look only at row counts.
        auto* cell = t.dequeueReusableCell(QStringLiteral("c"));
        return cell ? cell
                    : new platform::ui::TableCell(platform::ui::CellStyle::Default, QStringLiteral("c"));
    }
    ListController& model;
};

// Rows are ordered by rank first and by name without case among equal ranks; `sections` adds
// grouping by "group" in front of both.
ListController::Recipe recipe(bool sections) {
    ListController::Recipe r;
    if (sections)
        r.sections = SortDescriptor{QStringLiteral("group")};
    r.sorts << SortDescriptor{QStringLiteral("rank")}
            << SortDescriptor{QStringLiteral("name"), true, ListComparison::LocalizedCaseInsensitive};
    return r;
}

// A row's values are matched to the recipe's keys by position, so they are collected in the order
// of keys(). A missing value is still appended as an invalid one, or the values after it would
// shift. The maps are read directly, which leaves the items' read counters untouched.
QList<ListController::Row> rows(const ListController::Recipe& r, const QList<ItemPtr>& items) {
    const QStringList keys = r.keys();
    QList<ListController::Row> out;
    for (const ItemPtr& i : items) {
        ListController::Row row{i, {}};
        for (const QString& k : keys)
            row.values << i->values.value(k);
        out << row;
    }
    return out;
}

// The keys of a key file, copied out of the bytes they were read from.
CollationKeys readKeys(const QString& path, const QByteArray& signature) {
    QByteArray data;
    const CollationKeys keys = CollationKeyFile::read(path, signature, data);
    CollationKeys copy;
    // Building from pointer and length makes a deep copy. Copying the map as it is would share the
    // key data, which may point into `data` and would be left hanging when this function returns.
    for (auto it = keys.cbegin(); it != keys.cend(); ++it)
        copy.insert(QString(it.key().constData(), it.key().size()),
                    QByteArray(it.value().constData(), it.value().size()));
    return copy;
}

} // namespace

TEST(ListModelPrepare, SortsGroupsAndFolds) {
    // Sorted by section, then rank, then name without case; equal neighbours share a section, and
    // a missing value is a section of its own wherever it falls.
    auto r = recipe(true);
    // The stub stands in the folded set for the section whose value is missing, which has no value
    // of its own to name it by.
    r.folded = {kNilSectionValueStub};
    QList<ItemPtr> items = {item("bob", "A"), item("Al", "A"), item("zed", {}, 1), item("amy", {}, 0),
                            item("cat", "B")};
    const SectionList list = ListController::prepareList(r, rows(r, items));
    // The missing value sorts before "A". In its section amy has rank 0 and zed rank 1; in "A" the
    // ranks are equal, so the names decide and "Al" precedes "bob" whatever the case.
    EXPECT_EQ(names(list), (QStringList{"-:amy,zed", "A:Al,bob", "B:cat"}));
    EXPECT_TRUE(list[0].folded);
    EXPECT_FALSE(list[1].folded);

    // Without a sections key nothing is folded and everything is one section.
    auto flat = recipe(false);
    flat.folded = {kNilSectionValueStub};
    const SectionList one = ListController::prepareList(flat, rows(flat, items));
    ASSERT_EQ(one.size(), 1);
    EXPECT_FALSE(one[0].folded);
    // Only zed has rank 1 and so comes last; the other four share rank 0 and follow by name.
    EXPECT_EQ(names(one), (QStringList{"-:Al,amy,bob,cat,zed"}));
}

TEST(ListModelPrepare, FiltersAndFinalComparator) {
    auto r = recipe(false);
    r.predicates << FilterPredicate::isTrue(QStringLiteral("online"));
    // The comparator returns a negative number when its first value goes first: c against a gives
    // 1 - 2 = -1. The expected "c,a" is the reverse of name order, so it shows that this
    // comparison was used.
    r.final = FinalComparator{QStringLiteral("score"),
                              [](const QVariant& a, const QVariant& b) { return a.toInt() - b.toInt(); }};
    auto a = item("a"), b = item("b"), c = item("c");
    a->values.insert(QStringLiteral("online"), true);
    // A false value is filtered out, as is a missing one in the second half of the test.
    b->values.insert(QStringLiteral("online"), false);
    c->values.insert(QStringLiteral("online"), true);
    a->values.insert(QStringLiteral("score"), 2);
    c->values.insert(QStringLiteral("score"), 1);
    EXPECT_EQ(names(ListController::prepareList(r, rows(r, {a, b, c}))), (QStringList{"-:c,a"}));
    // Nothing left: no sections at all.
    r.predicates << FilterPredicate::isTrue(QStringLiteral("missing"));
    EXPECT_TRUE(ListController::prepareList(r, rows(r, {a, b, c})).isEmpty());
}

TEST(ListModelPrepare, EachComparisonOrdersMixedValues) {
    // Each row's sort values are prepared once before sorting; the order must be the one the values
    // themselves define, mixed types included. Rows are named by their value's position in `values`.
    const QDateTime t0 = QDateTime::fromMSecsSinceEpoch(1000, Qt::UTC);
    struct Case {
        const char* what;
        ListComparison how;
        bool ascending;
        QVariantList values;
        QString expected;
    };
    // Worked through for the first case: the missing value (3) comes first, then -3 (5), true
    // counted as 1 (4), 2 (2), 2.5 (1) and 10 (0). In the second case a text is among the numbers,
    // and "10" < "8" < "9" gives 1,2,0.
    const QList<Case> cases = {
        {"integers and reals by value",
         ListComparison::Default,
         true,
         {10, 2.5, 2, QVariant(), true, qlonglong(-3)},
         "-:3,5,4,2,1,0"},
        {"a number and a text by the text",
         ListComparison::Default,
         true,
         {9, QStringLiteral("10"), 8},
         "-:1,2,0"},
        {"dates by time, descending",
         ListComparison::Default,
         false,
         {t0, t0.addSecs(5), t0.addSecs(-5)},
         "-:1,0,2"},
        {"texts by code point",
         ListComparison::Default,
         true,
         {QStringLiteral("b"), QStringLiteral("B"), QStringLiteral("a")},
         "-:1,2,0"},
        {"texts by the locale without case",
         ListComparison::LocalizedCaseInsensitive,
         true,
         {QStringLiteral("b"), QStringLiteral("C"), QStringLiteral("A"), QVariant()},
         "-:3,2,0,1"},
        {"group titles: conferences and phones last",
         ListComparison::GroupTitles,
         true,
         {QStringLiteral("phones"), QStringLiteral("Zeta"), QStringLiteral("confs"), QStringLiteral("alpha")},
         "-:3,1,2,0"},
    };
    for (const Case& c : cases) {
        ListController::Recipe r;
        r.sorts << SortDescriptor{QStringLiteral("v"), c.ascending, c.how};
        // Both titles go into the recipe of every case; in the group titles case "confs" comes
        // after the ordinary titles and "phones" after that, although "confs" would precede "Zeta"
        // by name.
        r.conferencesTitle = QStringLiteral("confs");
        r.phonesTitle = QStringLiteral("phones");
        QList<ItemPtr> items;
        for (int i = 0; i < c.values.size(); ++i) {
            // The item is named by its index, so the sorted names can be read as positions in
            // `values`. An invalid entry leaves "v" out, which makes it a row without that value.
            auto it = item(QString::number(i));
            if (c.values[i].isValid())
                it->values.insert(QStringLiteral("v"), c.values[i]);
            items << it;
        }
        EXPECT_EQ(names(ListController::prepareList(r, rows(r, items))), QStringList{c.expected}) << c.what;
    }
}

TEST(ListModelPrepare, LocaleOrderIsTheCollationKeysOrder) {
    // Texts are ordered as the collator's keys of their forms lowered by QString::toLower() order them,
    // in several locales and the C one: the list lowers ASCII and Cyrillic names itself, other texts
    // (a dotted capital I, Greek, accented Latin) as Qt does.
    const QStringList texts = {QStringLiteral("Ёжик"),       QStringLiteral("ежик"),
                               QStringLiteral("Елена"),      QStringLiteral("ЯНА"),
                               QStringLiteral("\u0400b"),    QStringLiteral("\u0450a"),
                               QStringLiteral("\u040Fz"),    QStringLiteral("\u045Fy"),
                               QStringLiteral("éclair"),     QStringLiteral("Eclair"),
                               QStringLiteral("Zoë"),        QStringLiteral("zoe"),
                               QStringLiteral("10"),         QStringLiteral("9"),
                               QStringLiteral("\u200B"),     QString(),
                               QStringLiteral("\U0001F600"), QStringLiteral("\uFF21"),
                               QStringLiteral("ß"),          QStringLiteral("SS"),
                               QStringLiteral("Anna 10"),    QStringLiteral("anna 9"),
                               QStringLiteral("Åsa"),        QStringLiteral("Ösa"),
                               QStringLiteral("\u0130z"),    QStringLiteral("iz"),
                               QStringLiteral("ΣΑΣ"),        QStringLiteral("σας"),
                               QStringLiteral("е\u0308жик"), QStringLiteral("e\u0301clair"),
                               QStringLiteral("a-b"),        QStringLiteral("a b"),
                               QStringLiteral("ab"),         QStringLiteral("Iı")};
    // The default locale belongs to the whole process, so it is remembered here and put back at
    // the end. The checks in between are EXPECTs, which do not leave the test early, so a failed
    // one cannot skip that step.
    const QLocale before;
    for (const char* name : {"ru_RU", "en_US", "sv_SE", "tr_TR", "de_DE", "C"}) {
        QLocale::setDefault(QLocale(QString::fromLatin1(name)));
        // Created after setDefault and anew for each locale, because a collator takes the default
        // locale at its construction.
        const QCollator collator;
        QList<qsizetype> order(texts.size());
        std::iota(order.begin(), order.end(), 0);
        // A stable sort keeps texts with equal keys in the order of `texts`. The list has to
        // settle such ties the same way, or the index strings would differ.
        std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
            return collator.sortKey(texts[a].toLower()).compare(collator.sortKey(texts[b].toLower())) < 0;
        });
        QStringList expected;
        for (qsizetype i : order)
            expected << QString::number(i);
        // None of the texts equals one of the two special titles, so both comparisons must give
        // the same order.
        for (ListComparison how : {ListComparison::LocalizedCaseInsensitive, ListComparison::GroupTitles}) {
            ListController::Recipe r;
            r.sorts << SortDescriptor{QStringLiteral("v"), true, how};
            r.conferencesTitle = QStringLiteral("confs");
            r.phonesTitle = QStringLiteral("phones");
            QList<ItemPtr> items;
            for (qsizetype i = 0; i < texts.size(); ++i) {
                auto it = item(QString::number(i));
                it->values.insert(QStringLiteral("v"), texts[i]);
                items << it;
            }
            EXPECT_EQ(names(ListController::prepareList(r, rows(r, items))),
                      QStringList{QStringLiteral("-:") + expected.join(QLatin1Char(','))})
                << name << " " << int(how);
        }
    }
    QLocale::setDefault(before);
}

TEST(ListModelPrepare, KeptCollationKeysServeOnlyTheirCollation) {
    const QLocale before;
    // Set before the maker is created, because a maker without an argument goes by the default
    // locale, as the sort does.
    QLocale::setDefault(QLocale(QStringLiteral("ru_RU")));
    const CollationKeyMaker maker;
    ASSERT_TRUE(maker.isValid());
    ListController::Recipe r;
    r.sorts << SortDescriptor{QStringLiteral("name"), true, ListComparison::LocalizedCaseInsensitive};
    const QList<ItemPtr> items = {item("Борис"), item("анна"), item("Вера")};
    // Kept keys that order the names backwards: the sort takes them when they were made for this
    // collation, and makes none.
    ListController::KeptCollationKeys kept{maker.signature(),
                                           {},
                                           {{QStringLiteral("анна"), maker.key(u"вера")},
                                            {QStringLiteral("борис"), maker.key(u"борис")},
                                            {QStringLiteral("вера"), maker.key(u"анна")}},
                                           {}};
    EXPECT_EQ(names(ListController::prepareList(r, rows(r, items), &kept)), QStringList{"-:Вера,Борис,анна"});
    // Empty because every name found a kept key, so there is nothing new to store.
    EXPECT_TRUE(kept.used.isEmpty());
    // Made for another ICU, collation, locale or options, they are refused: the keys are made, and
    // every key the sort used comes back to be kept.
    kept.signature += "x";
    EXPECT_EQ(names(ListController::prepareList(r, rows(r, items), &kept)), QStringList{"-:анна,Борис,Вера"});
    const CollationKeys made = {{QStringLiteral("анна"), maker.key(u"анна")},
                                {QStringLiteral("борис"), maker.key(u"борис")},
                                {QStringLiteral("вера"), maker.key(u"вера")}};
    EXPECT_EQ(kept.used, made);
    // A name they lack gets its key made; the others are still taken.
    kept = {maker.signature(), {}, {{QStringLiteral("анна"), maker.key(u"яна")}}, {}};
    EXPECT_EQ(names(ListController::prepareList(r, rows(r, items), &kept)), QStringList{"-:Борис,Вера,анна"});
    // As soon as one key had to be made, the full set comes back and not just the two new ones. It
    // includes the key that was taken over, still with its kept value.
    EXPECT_EQ(kept.used.size(), 3);
    EXPECT_EQ(kept.used.value(QStringLiteral("анна")), maker.key(u"яна"));
    QLocale::setDefault(before);
}

TEST(CollationKeyFileTest, KeepsKeysForTheirSignatureOnly) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("keys"));
    // A file that does not exist gives no keys, just as one with another signature does.
    EXPECT_TRUE(readKeys(path, "sig").isEmpty());
    // The lengths are given because the first value holds a zero byte, at which a plain C string
    // would end. The empty text is a valid name and must survive the round trip too.
    const CollationKeys keys = {{QStringLiteral("анна"), QByteArray("\x31\x02\x00", 3)},
                                {QStringLiteral("b"), QByteArray("\x01\x02", 2)},
                                {QString(), QByteArray("\x01", 1)}};
    ASSERT_TRUE(CollationKeyFile::write(path, "odd", keys));
    EXPECT_EQ(readKeys(path, "odd"), keys);
    // "odd2" begins with the stored signature, so a match of the beginning alone is not enough. An
    // empty signature gets nothing either.
    EXPECT_TRUE(readKeys(path, "odd2").isEmpty());
    EXPECT_TRUE(readKeys(path, {}).isEmpty());
    // A file cut anywhere is no source of keys, and reading it stays within its bytes.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray whole = file.readAll();
    file.close();
    // Tries every length from 0 to one byte short of the whole, so the cut falls once at each
    // place of the file. Each piece has a file of its own, and a failure prints its length.
    for (qsizetype n = 0; n < whole.size(); ++n) {
        const QString cut = dir.filePath(QStringLiteral("cut%1").arg(n));
        QFile out(cut);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(whole.left(n));
        out.close();
        EXPECT_TRUE(readKeys(cut, "odd").isEmpty()) << n;
    }
}

TEST(ListModelDiff, PositionalDifferences) {
    auto x = item("x"), y = item("y"), z = item("z"), w = item("w"), v = item("v");
    // Spares the cases the conversion from ItemPtr to ListObjectPtr; sections that share an item
    // hold the same object, so an unchanged row is the same pointer before and after.
    auto sec = [](const char* value, QList<ItemPtr> items, bool folded = false) {
        QList<ListObjectPtr> objects(items.begin(), items.end());
        return section(QString::fromLatin1(value), objects, folded);
    };
    struct Case {
        const char* what;
        SectionList before, after;
        ListDiffs expected;
    };
    // A SectionUpdate lists the section, then the rows to reload, to insert and to delete. Row 1
    // of section 0 turns from y into w, which is a reload in place; section 1 gains v as its row
    // 1, which is an insertion.
    ListDiffs rowsChanged;
    rowsChanged.sectionsToUpdate << SectionUpdate{0, {IndexPath{0, 1}}, {}, {}}
                                 << SectionUpdate{1, {}, {IndexPath{1, 1}}, {}};
    // Sections are compared by position: when the value at index 1 turns from "B" into "C", that
    // section is reloaded whole, although its only row y is the same.
    ListDiffs reloaded;
    reloaded.sectionsToReload << 1;
    ListDiffs shrunk;
    shrunk.sectionsToDelete << 1 << 2;
    // Folding takes both rows out of the table, so they are reported as deleted while the
    // section's collection still holds them.
    ListDiffs folded;
    folded.sectionsToUpdate << SectionUpdate{0, {}, {}, {IndexPath{0, 0}, IndexPath{0, 1}}};
    ListDiffs grown;
    grown.sectionsToAdd << 1;
    const QList<Case> cases = {
        {"rows", {sec("A", {x, y}), sec("B", {z})}, {sec("A", {x, w}), sec("B", {z, v})}, rowsChanged},
        {"value", {sec("A", {x}), sec("B", {y})}, {sec("A", {x}), sec("C", {y})}, reloaded},
        {"fewer", {sec("A", {x}), sec("B", {y}), sec("C", {z})}, {sec("A", {x})}, shrunk},
        {"fold", {sec("A", {x, y})}, {sec("A", {x, y}, true)}, folded},
        {"more", {sec("A", {x})}, {sec("A", {x}), sec("B", {y})}, grown},
        {"equal", {sec("A", {x, y})}, {sec("A", {x, y})}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ListController::calculateDiffs(c.before, c.after), c.expected) << c.what;
}

TEST(ListModelDiff, InsertedCountWalksPastInsertedRows) {
    RowSets sets;
    sets[0] = {0, 1, 2, 5};
    // Rows 0..2 are new, so the first shown row is preceded by three insertions.
    EXPECT_EQ(ListController::insertedCount(0, 1, 0, sets, 0), 3);
    // Three shown rows land at 3, 4 and 6, so the inserted row 5 is passed as well and the count
    // rises to 4.
    EXPECT_EQ(ListController::insertedCount(0, 3, 0, sets, 0), 4);
    // Equal bounds leave nothing to walk, and the call after this one asks for section 1, which
    // has no entry in the sets; both give 0.
    EXPECT_EQ(ListController::insertedCount(2, 2, 0, sets, 0), 0);
    EXPECT_EQ(ListController::insertedCount(0, 5, 1, sets, 0), 0);
}

class ListModelRun : public ::testing::Test {
protected:
    void SetUp() override {
        model.setDelegate(&delegate);
        model.addSortDescriptor(SortDescriptor{QStringLiteral("name")});
    }
    // Returns the outcome instead of asserting, so that an ASSERT_TRUE around it ends the test
    // itself. It returns at once when nothing is being recalculated.
    bool settle() {
        return tivra::test::waitUntil([&] { return !model.isRecalculating(); });
    }
    ListController model;
    TableDelegate delegate;
};

TEST_F(ListModelRun, BurstEndsInOneCurrentResult) {
    // The set-up may already have asked for a recalculation; it has to finish before the counter
    // is set to 0, or its report would be counted with the burst.
    ASSERT_TRUE(settle());
    delegate.updates = 0;
    model.setObjects({item("b"), item("a")});
    for (int i = 0; i < 20; ++i)
        model.recalculate();
    ASSERT_TRUE(settle());
    EXPECT_LE(delegate.updates, 3); // the irrevocable one, the one running, the last
    EXPECT_EQ(names(model.list()), (QStringList{"-:a,b"}));
    EXPECT_FALSE(model.isEmpty());
    // The list has rows 0 and 1 only. A path past the end, no path at all and an object that was
    // never listed are all answered with an empty result.
    EXPECT_EQ(model.objectAtIndexPath(IndexPath{0, 2}), nullptr);
    EXPECT_EQ(model.objectAtIndexPath(std::nullopt), nullptr);
    EXPECT_EQ(model.indexPathForObject(item("c").get()), std::nullopt);
}

TEST_F(ListModelRun, ObjectsSetWhileHeldAreListedWhenReleased) {
    ASSERT_TRUE(settle());
    model.setHoldRecalculations(true);
    model.setObjects({item("a")});
    // While held, nothing runs, so this wait ends at once and the list is still empty.
    ASSERT_TRUE(settle());
    EXPECT_TRUE(model.list().isEmpty());
    // No recalculate call follows: the release itself has to start the work that was held back.
    model.setHoldRecalculations(false);
    ASSERT_TRUE(tivra::test::waitUntil([&] { return model.numberOfSections() == 1; }));
    EXPECT_EQ(names(model.list()), (QStringList{"-:a"}));
}

TEST_F(ListModelRun, AListComputedNowReplacesEveryEarlierRequest) {
    ASSERT_TRUE(settle());
    const ItemPtr a = item("a"), b = item("b");
    model.setObjects({b, a});
    QCoreApplication::processEvents(); // the request now runs on the worker, with a still named "a"
    a->values.insert(QStringLiteral("name"), QStringLiteral("c"));
    const int before = delegate.updates;
    // Computes on the calling thread and reports before it returns, so the delegate's count is
    // checked without a turn of the loop. It reads the values afresh, which is why a is already
    // listed as "c".
    model.recalculateNow();
    ASSERT_EQ(delegate.updates, before + 1);
    ASSERT_TRUE(delegate.last && delegate.last->list);
    EXPECT_FALSE(delegate.last->diffs.has_value()); // a whole list, not differences against the empty one
    EXPECT_EQ(names(model.list()), (QStringList{"-:b,c"}));
    // What the worker computed from the older values never reaches the delegate.
    ASSERT_TRUE(settle());
    EXPECT_EQ(delegate.updates, before + 1);
    EXPECT_EQ(names(model.list()), (QStringList{"-:b,c"}));

    // While held nothing is computed; the release does it.
    model.setHoldRecalculations(true);
    model.setObjects({a});
    // The hold wins even over an immediate request: no report comes until the release.
    model.recalculateNow();
    EXPECT_EQ(delegate.updates, before + 1);
    model.setHoldRecalculations(false);
    ASSERT_TRUE(tivra::test::waitUntil([&] { return names(model.list()) == QStringList{"-:c"}; }));
}

TEST_F(ListModelRun, AListComputedNowKeepsItsKeysForTheNextStart) {
    const QLocale before;
    QLocale::setDefault(QLocale(QStringLiteral("ru_RU")));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("keys"));
    ListController::Recipe r;
    r.sorts << SortDescriptor{QStringLiteral("name"), true, ListComparison::LocalizedCaseInsensitive};
    // The plain name sort from the set-up is replaced, as only the comparisons by locale work with
    // collation keys.
    model.removeSortDescriptorForKey(QStringLiteral("name"));
    model.addSortDescriptor(r.sorts.first());
    model.setCollationKeysFile(path);
    ASSERT_TRUE(settle());
    model.setObjects({item("Вера"), item("анна")});
    ASSERT_TRUE(settle());
    model.recalculateNow();
    EXPECT_EQ(names(model.list()), QStringList{"-:анна,Вера"});
    const CollationKeyMaker maker;
    const CollationKeys expected = {{QStringLiteral("анна"), maker.key(u"анна")},
                                    {QStringLiteral("вера"), maker.key(u"вера")}};
    // The file may be written after the list has been delivered, so its content is waited for. Its
    // entries are the lowered names.
    ASSERT_TRUE(tivra::test::waitUntil([&] { return readKeys(path, maker.signature()) == expected; }));
    // The next list computed now takes them (here: the kept keys are swapped, and it follows them).
    ASSERT_TRUE(CollationKeyFile::write(
        path, maker.signature(),
        {{QStringLiteral("анна"), maker.key(u"вера")}, {QStringLiteral("вера"), maker.key(u"анна")}}));
    model.recalculateNow();
    // "Вера" now carries the key of "анна" and sorts first. The true order would be the reverse,
    // so this result can only come from the swapped file.
    EXPECT_EQ(names(model.list()), QStringList{"-:Вера,анна"});
    // The sorts on the worker after it take the same keys, and make only those of new texts.
    const ItemPtr boris = item("Борис");
    model.setObjects({item("Вера"), item("анна"), boris});
    ASSERT_TRUE(settle());
    // "Борис" is not in the file and gets its true key, which lies between the two swapped ones.
    EXPECT_EQ(names(model.list()), QStringList{"-:Вера,Борис,анна"});
    boris->values.insert(QStringLiteral("name"), QStringLiteral("Яков"));
    model.recalculate();
    ASSERT_TRUE(settle());
    // The new name "Яков" needs a key of its own, which sorts after that of "вера", the one "анна"
    // still carries.
    EXPECT_EQ(names(model.list()), QStringList{"-:Вера,анна,Яков"});
    // Another locale refuses them and makes its own, which serve only it.
    QLocale::setDefault(QLocale(QStringLiteral("sv_SE")));
    model.setObjects({item("Zoe"), item("Åsa")});
    ASSERT_TRUE(settle());
    // Swedish places Å after Z. Under the Russian locale it sorts with A, so the same two names
    // change places below; a key kept from the other locale would leave them as they are.
    EXPECT_EQ(names(model.list()), QStringList{"-:Zoe,Åsa"});
    QLocale::setDefault(QLocale(QStringLiteral("ru_RU")));
    model.recalculate();
    ASSERT_TRUE(settle());
    EXPECT_EQ(names(model.list()), QStringList{"-:Åsa,Zoe"});
    // Puts back the process-wide default, so later tests do not run under this locale.
    QLocale::setDefault(before);
}

TEST(CollationKeyMakerSignature, NamesTheLocaleAndIsEmptyWithoutACollation) {
    const CollationKeyMaker ru(QLocale(QStringLiteral("ru_RU")));
    const CollationKeyMaker again(QLocale(QStringLiteral("ru_RU")));
    const CollationKeyMaker sv(QLocale(QStringLiteral("sv_SE")));
    EXPECT_FALSE(ru.signature().isEmpty());
    // Two makers for the same locale have to agree, or keys stored by one run would never be
    // accepted by the next.
    EXPECT_EQ(ru.signature(), again.signature());
    EXPECT_NE(ru.signature(), sv.signature());
    // The C locale has no collation to make keys with. Its empty signature also reads nothing from
    // a key file.
    EXPECT_TRUE(CollationKeyMaker(QLocale::c()).signature().isEmpty());
    EXPECT_FALSE(CollationKeyMaker(QLocale::c()).isValid());
    // The keys, made once the collator opens, order as the locale does.
    EXPECT_LT(ru.key(u"ёж"), ru.key(u"жук"));
    EXPECT_LT(sv.key(u"zebra"), sv.key(u"ål"));
}

// The data file's identity in the signature follows its content, not its links or permissions: a link
// made to the system's data library (as backups and profilers' caches do) keeps the kept keys.
TEST(CollationKeyMakerSignature, FileIdentityFollowsTheContentNotItsLinks) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("data")));
    // Opens the existing file and truncates it, so a rewrite keeps the same file under the path,
    // unlike the rename below.
    const auto writeFile = [](const QByteArray& to, const QByteArray& bytes) {
        QFile file(QFile::decodeName(to));
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
    };
    ASSERT_TRUE(writeFile(path, "collation data"));
    const QByteArray first = CollationKeyMaker::fileIdentity(path);
    ASSERT_FALSE(first.isEmpty());
    const QByteArray link = path + ".link";
    const QByteArray fresh = path + ".new";
    // A hard link raises the file's link count and chmod changes its mode. Both also move the
    // inode's change time, so the identity cannot include any of the three.
    ASSERT_EQ(::link(path.constData(), link.constData()), 0);
    ASSERT_EQ(::chmod(path.constData(), 0400), 0);
    EXPECT_EQ(CollationKeyMaker::fileIdentity(path), first);
    // A new build put in its place (a new file renamed over it), or its content rewritten.
    ASSERT_TRUE(writeFile(fresh, "collation data"));
    // The bytes are the same as before, yet the identity has to differ because another file now
    // stands at the path. It also brings its own permissions, so the read-only mode set above does
    // not stop the rewrite that follows.
    ASSERT_EQ(::rename(fresh.constData(), path.constData()), 0);
    const QByteArray replaced = CollationKeyMaker::fileIdentity(path);
    EXPECT_NE(replaced, first);
    // The new content is 20 bytes against 14, so the size differs as well and the check does not
    // hang on the resolution of file times.
    ASSERT_TRUE(writeFile(path, "other collation data"));
    EXPECT_NE(CollationKeyMaker::fileIdentity(path), replaced);
    // A file that cannot be found has an empty identity, which a caller can tell from any real
    // one.
    EXPECT_TRUE(CollationKeyMaker::fileIdentity(QByteArray(path + ".missing")).isEmpty());
}

TEST_F(ListModelRun, BackgroundHoldIsRestoredOnceOnly) {
    // Going inactive sets a hold of its own, and the next activation puts back the state from
    // before, here no hold.
    model.onAppResignActive();
    EXPECT_TRUE(model.holdRecalculations());
    model.onAppBecomeActive();
    EXPECT_FALSE(model.holdRecalculations());
    // A hold set later by the screen is not undone by a later activation.
    model.setHoldRecalculations(true);
    // No resign came before this activation, so there is no saved state to put back and the
    // screen's own hold stays.
    model.onAppBecomeActive();
    EXPECT_TRUE(model.holdRecalculations());
}

TEST_F(ListModelRun, PredicatesAndFolding) {
    const auto online = FilterPredicate::isTrue(QStringLiteral("online"));
    model.addFilterPredicate(online);
    // Adding the same predicate again changes nothing, so the single removal below is enough to
    // clear it.
    model.addFilterPredicate(online);
    EXPECT_EQ(model.filterPredicates().size(), 1);
    model.removeFilterPredicate(online);
    EXPECT_TRUE(model.filterPredicates().isEmpty());

    model.setSectionsDescriptor(SortDescriptor{QStringLiteral("group")});
    model.setObjects({item("a"), item("b"), item("c", "G")});
    // Waits for both conditions: the two sections have to be there, and no recalculation may still
    // be running when the folding starts.
    ASSERT_TRUE(
        tivra::test::waitUntil([&] { return model.numberOfSections() == 2 && !model.isRecalculating(); }));
    // Section 0 is the one without a group, holding a and b, because a missing value sorts before
    // "G".
    model.fold(true, 0);
    // The fold set changes with the call, while the section in the list turns folded only with the
    // next result, hence the wait after this line.
    EXPECT_TRUE(model.exportFoldSet().contains(kNilSectionValueStub));
    ASSERT_TRUE(tivra::test::waitUntil([&] { return model.sectionAtIndexIsFolded(0); }));
    // Folding hides rows only from the count the table uses. The collection keeps both objects,
    // and a path into the folded section still finds its object.
    EXPECT_EQ(model.numberOfRowsInSection(0), 0);
    EXPECT_EQ(model.list()[0].collection.size(), 2);
    EXPECT_NE(model.objectAtIndexPath(IndexPath{0, 1}), nullptr);
    // A section index past the end counts as having no rows.
    EXPECT_EQ(model.numberOfRowsInSection(7), 0);
}

TEST_F(ListModelRun, FinalComparatorWaitsForTheNextRecalculation) {
    auto a = item("a"), b = item("b");
    a->values.insert(QStringLiteral("score"), 2);
    b->values.insert(QStringLiteral("score"), 1);
    model.setObjects({a, b});
    ASSERT_TRUE(settle());
    const int before = delegate.updates;
    model.setFinalComparator(FinalComparator{
        QStringLiteral("score"), [](const QVariant& x, const QVariant& y) { return x.toInt() - y.toInt(); }});
    // Unlike new objects, a new comparator starts nothing by itself; the order stays until someone
    // asks for a recalculation.
    EXPECT_FALSE(model.isRecalculating());
    EXPECT_EQ(delegate.updates, before);
    model.recalculate();
    ASSERT_TRUE(settle());
    // By name a would come first; b's lower score of 1 against 2 puts it in front.
    EXPECT_EQ(names(model.list()), (QStringList{"-:b,a"}));
}

TEST_F(ListModelRun, CachedValuesAreReadAgainOnlyWhenChanged) {
    model.setCachesValues(true);
    auto a = item("a"), b = item("b");
    model.setObjects({a, b});
    ASSERT_TRUE(settle());
    // Taken after the first list is complete, so later reads of b show up as a difference from
    // this number.
    const int readsB = b->reads;
    a->values.insert(QStringLiteral("name"), QStringLiteral("c"));
    // With cached values a changed object has to be announced, or the list would go on sorting a
    // by its old name.
    model.objectChanged(a.get());
    model.recalculate();
    ASSERT_TRUE(settle());
    EXPECT_EQ(names(model.list()), (QStringList{"-:b,c"}));
    EXPECT_EQ(b->reads, readsB);
    // A key added to the order is read once; the values already cached stay.
    model.addSortDescriptor(SortDescriptor{QStringLiteral("score")});
    model.recalculate();
    ASSERT_TRUE(settle());
    // Exactly one more read: the new key "score", which counts although b has no such value. A
    // second read of "name" would make it two.
    EXPECT_EQ(b->reads, readsB + 1);
}

TEST_F(ListModelRun, TableFollowsTheList) {
    platform::ui::TableView table;
    Source source(model);
    table.setDataSource(&source);
    table.resize(320, 480);
    // From here on the delegate hands each result to updateTable instead of setList, so the checks
    // cover the table as well as the model.
    delegate.table = &table;
    model.setDefaultOffset(QPoint(0, -55));
    QList<ListObjectPtr> objects;
    for (int i = 0; i < 5; ++i)
        objects << item(QStringLiteral("n%1").arg(i));
    model.setObjects(objects);
    ASSERT_TRUE(settle());
    EXPECT_EQ(table.numberOfRows(0), 5);
    // The offset serves the first filled list only: it is back at zero afterwards, so later
    // updates do not move the table again.
    EXPECT_EQ(model.defaultOffset(), QPoint());
    // One row at the end is a small change to a table that is already filled; the table has to
    // agree with the model's new count of 6.
    objects << item("n9");
    model.setObjects(objects);
    ASSERT_TRUE(settle());
    EXPECT_EQ(table.numberOfRows(0), 6);
    // Removing the first two objects shifts every remaining row, so by position rows change as
    // well as disappear: 6 - 2 = 4 are left.
    objects.removeFirst();
    objects.removeFirst();
    model.setObjects(objects);
    ASSERT_TRUE(settle());
    EXPECT_EQ(table.numberOfRows(0), 4);
}

TEST_F(ListModelRun, ASteadyStreamOfRequestsStillReachesTheTable) {
    QList<ListObjectPtr> objects;
    // 3000 items make one computation long enough for new requests to arrive while it is still
    // running.
    for (int i = 0; i < 3000; ++i)
        objects << item(QStringLiteral("n%1").arg(i));
    model.setObjects(objects);
    ASSERT_TRUE(settle());
    const int before = delegate.updates;
    // A request at every turn of the loop, for longer than one computation takes.
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 500) {
        model.recalculate();
        QCoreApplication::processEvents();
    }
    // Checked without settling first, so a result must have come through during the stream. If
    // each request threw away the computation in progress, none would ever finish and the count
    // would stand still.
    EXPECT_GT(delegate.updates, before);
}
