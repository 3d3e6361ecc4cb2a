// The model behind the app's sectioned tables (contact list, chat list, search results): a set of
// objects, filter predicates, a sort order (an optional sections key, further sort keys and a final
// comparison) and folded sections. On request it reads the values it needs from the objects on the main
// thread, then filters, sorts, groups and compares the result with the list shown on a worker of its own,
// and hands the new list with its differences to its delegate on the main thread; the delegate applies
// them with updateTable(), which stores the list. Main thread, except where said.
#pragma once

#include "Classes/contactlist/listmodel/collationkeys.h"
#include "Classes/contacts/listmodel/listobject.h"
#include "platform/ui/tableview.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace platform {
class OperationQueue;
}

// One section of a prepared list.
struct SectionInfo {
    QList<ListObjectPtr> collection; // in list order; kept when folded
    QVariant value;                  // the section value shared by its objects; invalid for none
    bool folded = false;

    QString description() const;
};
using SectionList = QList<SectionInfo>;

// The section value stored in the folded set for a section without a value.
inline const QString kNilSectionValueStub = QStringLiteral("nilSectionValueStub");

// Positional differences between the list shown and a new list.
struct SectionUpdate {
    std::optional<int> sectionIndex; // absent in a single-row refresh
    QList<platform::ui::IndexPath> rowsToReload;
    QList<platform::ui::IndexPath> rowsToAdd;
    QList<platform::ui::IndexPath> rowsToDelete;
    bool operator==(const SectionUpdate&) const = default;
};

struct ListDiffs {
    QList<int> sectionsToReload;
    QList<SectionUpdate> sectionsToUpdate;
    QList<int> sectionsToAdd;
    QList<int> sectionsToDelete;
    bool isEmpty() const {
        return sectionsToReload.isEmpty() && sectionsToUpdate.isEmpty() && sectionsToAdd.isEmpty() &&
               sectionsToDelete.isEmpty();
    }
    bool operator==(const ListDiffs&) const = default;
};

// What the delegate gets: the new list (absent in a single-row refresh) and its differences (absent or
// empty: store the list and reload the whole table).
struct ListUpdateInfo {
    std::optional<SectionList> list;
    std::optional<ListDiffs> diffs;
};

// Section number -> rows inserted (or deleted) there.
using RowSets = QHash<int, QSet<int>>;

class ListController;

// Receives each result on the main thread. A delegate that goes away before its model detaches itself.
class ListControllerDelegate {
public:
    virtual ~ListControllerDelegate();
    // `info` is null for "reload everything" (forceReload()).
    virtual void listControllerUpdated(ListController& controller, const ListUpdateInfo* info) = 0;

private:
    friend class ListController;
    QList<ListController*> controllers_;
};

// A table update that could not be applied.
class InvalidOperationException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ListController : public QObject {
    Q_OBJECT
public:
    explicit ListController(QObject* parent = nullptr);
    ~ListController() override;

    ListControllerDelegate* delegate() const { return delegate_; }
    void setDelegate(ListControllerDelegate* delegate);

    // Inputs. Setting a different object set recalculates at once (or, while held, once released).
    QList<ListObjectPtr> objects() const { return objects_; }
    void setObjects(const QList<ListObjectPtr>& objects);
    std::optional<SortDescriptor> sectionsDescriptor() const { return sectionsDescriptor_; }
    void setSectionsDescriptor(const std::optional<SortDescriptor>& descriptor);
    // Asks for no recalculation: the next one uses it.
    std::optional<FinalComparator> finalComparator() const { return finalComparator_; }
    void setFinalComparator(const std::optional<FinalComparator>& comparator);
    QList<SortDescriptor> sortDescriptors() const { return sortDescriptors_; }
    void addSortDescriptor(const SortDescriptor& descriptor);
    void removeSortDescriptorForKey(const QString& key);
    QList<FilterPredicate> filterPredicates() const { return filterPredicates_; }
    void addFilterPredicate(const FilterPredicate& predicate);
    void removeFilterPredicate(const FilterPredicate& predicate);

    // Folding by section index of the list shown.
    void fold(bool folded, int section);
    QSet<QString> exportFoldSet() const { return foldedSet_; }
    void importFoldSet(const QSet<QString>& set);
    QSet<QString> foldedSet() const { return foldedSet_; }
    void setFoldedSet(const QSet<QString>& set);

    // The values of one object changed: they are read again at the next recalculation (values are
    // cached per object between recalculations only when cachesValues() is set).
    void objectChanged(const ListObject* object);
    void allObjectsChanged();
    bool cachesValues() const { return cachesValues_; }
    void setCachesValues(bool caches);

    // Recalculation control.
    bool holdRecalculations() const { return hold_; }
    void setHoldRecalculations(bool hold);
    bool shouldRecalculate() const { return shouldRecalculate_; }
    // Stores the flag; when not held, recalculates whatever its value.
    virtual void setShouldRecalculate(bool should);
    void recalculate() { recalculateIrrevocable(false); }
    // Computes the list on the calling (main) thread and hands it to the delegate before returning, as a
    // whole list to reload (no differences against what is shown): for a table about to be drawn for
    // the first time, which should not wait for a round trip to the worker. Requests waiting or under
    // way are dropped: this list already reflects every input. Nothing happens while held.
    void recalculateNow();
    // A file that keeps the locale comparisons' keys of recalculateNow()'s sort: its keys are used
    // where they fit, and it is rewritten (on the worker) when the sort had to make any. Empty: none.
    // The keys of each sort are kept in memory for the next one, so that a later recalculation makes
    // only the keys of texts new to the list.
    void setCollationKeysFile(const QString& path) { collationKeysFile_ = path; }
    void recalculateIrrevocable(bool irrevocable);
    void forceUpdate();
    void forceReload();
    bool forceNextUpdate() const { return forceNextUpdate_; }
    void setForceNextUpdate(bool force) { forceNextUpdate_ = force; }
    QPoint defaultOffset() const { return defaultOffset_; }
    void setDefaultOffset(QPoint offset) { defaultOffset_ = offset; }
    // True while a recalculation is queued, running or waiting for the main thread.
    bool isRecalculating() const;

    // Life cycle of the app (also followed through the shell's notifications).
    void onAppResignActive();
    void onAppBecomeActive();

    // The list shown.
    const SectionList& list() const { return list_; }
    void setList(const SectionList& list) { list_ = list; }
    int numberOfSections() const { return int(list_.size()); }
    int numberOfRowsInSection(int section) const;
    QVariant valueForSection(int section) const;
    bool sectionAtIndexIsFolded(int section) const;
    ListObjectPtr objectAtIndexPath(const std::optional<platform::ui::IndexPath>& path) const;
    std::optional<platform::ui::IndexPath> indexPathForObject(const ListObject* object) const;
    bool isEmpty() const;

    // Computation. Pure and thread-safe: the worker calls them; tests call them directly.
    struct Row {
        ListObjectPtr object;
        QVariantList values; // section key, sort keys, final key, then each predicate's keys
    };
    struct Recipe {
        std::optional<SortDescriptor> sections;
        QList<SortDescriptor> sorts;
        std::optional<FinalComparator> final;
        QList<FilterPredicate> predicates;
        QSet<QString> folded;
        QString conferencesTitle; // for ListComparison::GroupTitles
        QString phonesTitle;
        // The keys each row's values are read for, in the order of Row::values.
        QStringList keys() const;
    };
    // Keys by lowered text that a sort may take instead of making them, and what it hands back.
    struct KeptCollationKeys {
        QByteArray signature; // what `stored` was made for (CollationKeyMaker::signature())
        QByteArray file;      // where `stored` lies (CollationKeyFile::read())
        CollationKeys stored;
        // Every key the sort used, filled only when it made some that `stored` lacked; `signature` is
        // then what they were made for.
        CollationKeys used;
    };
    static SectionList prepareList(const Recipe& recipe, const QList<Row>& rows,
                                   KeptCollationKeys* kept = nullptr);
    static ListDiffs calculateDiffs(const SectionList& oldList, const SectionList& newList);
    static std::optional<SectionUpdate> calculateDiffsFromSection(const SectionInfo& oldSection,
                                                                  const SectionInfo& newSection, int index);
    // The recipe and rows of the current inputs (main thread).
    Recipe currentRecipe() const;
    QList<Row> snapshotRows();
    // prepareList over the current inputs, synchronously (main thread; tests and benchmarks).
    SectionList prepareList();

    // Applying an update to a table (main thread).
    RowSets calculateSectionsToAdd(const ListDiffs& diffs) const;
    RowSets calculateSectionsToDelete(const ListDiffs& diffs) const;
    static int insertedCount(int sinceRow, int downToRow, int section, const RowSets& inserted, int offset);
    bool tooManyVisibleUpdates(platform::ui::TableView& table, const ListDiffs& diffs) const;
    static int itemsInSections(const SectionList& list);
    // Stores the info's list and animates its differences into the table, or reloads it. Returns true
    // when the table was reloaded at once, so that every visible cell was just made from the new list.
    // Throws InvalidOperationException when the table refuses the update.
    bool updateTable(platform::ui::TableView& table, const ListUpdateInfo* info);

Q_SIGNALS:
    // After each delivered result (tests wait on it).
    void listDelivered();

protected:
    bool event(QEvent* event) override;
    // The delegate gets `info` (main thread).
    void notifyDelegate(const ListUpdateInfo* info);
    // Around snapshotRows()'s reading of the objects' values: a subclass can hold there what each of its
    // objects would otherwise ask for again.
    virtual void willReadValues() {}
    virtual void didReadValues() {}

private:
    struct Operation;
    void startOperation(bool irrevocable);
    void schedulePump();
    void pump();
    void deliver(const std::shared_ptr<Operation>& op, SectionList list, ListDiffs diffs);
    void keepKeys(KeptCollationKeys&& sorted);
    void cancelRevocable();
    void hardCancelAll();
    void detachDelegate();

    ListControllerDelegate* delegate_ = nullptr;
    SectionList list_;
    QList<ListObjectPtr> objects_;
    std::optional<SortDescriptor> sectionsDescriptor_;
    QList<SortDescriptor> sortDescriptors_;
    std::optional<FinalComparator> finalComparator_;
    QList<FilterPredicate> filterPredicates_;
    QSet<QString> foldedSet_;
    bool hold_ = false;
    bool shouldRecalculate_ = false;
    bool forceNextUpdate_ = false;
    QPoint defaultOffset_;
    bool wasInBackground_ = false;
    bool wasHold_ = false;
    bool cachesValues_ = false;
    bool pumpPosted_ = false;
    QString collationKeysFile_;
    // The locale comparisons' keys of the last sort, for the next (with a keys file only).
    std::shared_ptr<const KeptCollationKeys> keptKeys_;
    // An object's cached values, read for `keys` (shared with the recipe's list, so it costs no copy).
    struct CachedValues {
        QStringList keys;
        QVariantList values;
    };
    QHash<const ListObject*, CachedValues> cache_;
    std::unique_ptr<platform::OperationQueue> queue_;
    std::shared_ptr<Operation> inFlight_;       // computing, or its result on the way
    QList<std::shared_ptr<Operation>> pending_; // waiting for it
};
