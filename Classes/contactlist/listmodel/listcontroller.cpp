#include "Classes/contactlist/listmodel/listcontroller.h"

#include "Classes/bridge/bridgenotifications.h"
#include "Classes/messages/storage/mcstoragemanager.h"
#include "Classes/uikit/strings/localization.h"
#include "platform/foundation/notificationcenter.h"
#include "platform/foundation/queues.h"

#include <QCollator>
#include <QCoreApplication>
#include <QEvent>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <optional>
#include <vector>

using platform::ui::IndexPath;
using platform::ui::RowAnimation;

namespace {
const QEvent::Type kPumpEvent = QEvent::Type(QEvent::registerEventType());
const QEvent::Type kResultEvent = QEvent::Type(QEvent::registerEventType());

struct ResultEvent : QEvent {
    explicit ResultEvent(std::function<void()> f) : QEvent(kResultEvent), apply(std::move(f)) {}
    std::function<void()> apply;
};

// A result is taken ahead of the events already waiting (a contact list's change sets, say): it was
// computed from values read before them, and they ask for their own recalculation anyway.
void postResult(ListController* target, std::function<void()> apply) {
    QCoreApplication::postEvent(target, new ResultEvent(std::move(apply)), Qt::HighEventPriority);
}
} // namespace

// ---------------------------------------------------------------------------------------------------
// Values and predicates

FilterPredicate FilterPredicate::isTrue(const QString& key) {
    return {
        key + QStringLiteral(" == YES"), {key}, [](const QVariantList& v) { return v.value(0).toBool(); }};
}

FilterPredicate FilterPredicate::equals(const QString& key, const QVariant& value, const QString& valueText) {
    return {key + QStringLiteral(" == ") + valueText, {key}, [value](const QVariantList& v) {
                return v.value(0) == value;
            }};
}

QString SectionInfo::description() const {
    QStringList items;
    for (const ListObjectPtr& o : collection)
        items << QStringLiteral("0x%1").arg(quintptr(o.get()), 0, 16);
    return QStringLiteral("<SectionInfo>{\n\tvalue:%1\n\tfolded:%2\n\tcollection:(%3)\n}\n")
        .arg(value.isValid() ? value.toString() : QStringLiteral("(null)"))
        .arg(folded ? 1 : 0)
        .arg(items.join(QStringLiteral(", ")));
}

namespace {

bool isNumber(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

int sign(auto x) {
    return x < 0 ? -1 : x > 0 ? 1 : 0;
}

// The text as QString::toLower() makes it. A text of ASCII and of the Cyrillic letters U+0400-U+045F,
// as most names are, is lowered here letter by letter (each capital there has one small letter, a
// fixed distance away); any other goes to toLower(), whose case tables cost about 1,600 instructions
// a name, a third as much as its collation key.
QString lowered(const QString& text) {
    bool capitals = false;
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        if (c >= 0x80 && (c < 0x400 || c > 0x45F))
            return text.toLower();
        capitals = capitals || (c >= u'A' && c <= u'Z') || (c >= 0x400 && c <= 0x42F);
    }
    if (!capitals)
        return text;
    QString out(text.size(), Qt::Uninitialized);
    QChar* to = out.data();
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        *to++ = QChar(c >= u'A' && c <= u'Z'    ? c + 0x20
                      : c >= 0x400 && c < 0x410 ? c + 0x50
                      : c >= 0x410 && c < 0x430 ? c + 0x20
                                                : c);
    }
    return out;
}

struct SortKey;

// Makes the locale comparisons' keys of one sort.
struct Collation {
    CollationKeyMaker maker;
    std::optional<QCollator> collator; // where ICU is not used
    const CollationKeys* stored = nullptr;
    mutable bool made = false;

    explicit Collation(const ListController::KeptCollationKeys* kept) {
        // Kept keys of this collation need no collator until a text that they lack: the data they
        // were made from is the same, so the collator that made them opens again then.
        if (kept && !kept->signature.isEmpty() && kept->signature == maker.signature())
            stored = &kept->stored;
        else if (!maker.isValid())
            collator.emplace();
    }
    void fill(SortKey& k, const QString& text) const;
};

// One row's value of one sort key, prepared once before sorting: a comparison then reads no QVariant
// and lowers no text, where ordering n rows compares about n log n pairs. Two keys compare exactly as
// their values would: a missing value first; by default numbers by value (as reals when either is
// one), dates by time and anything else by its text's code points; the locale comparisons on the
// lowered texts, group titles after their kind. A number or a date keeps no text: it is compared
// with one only against a value of another type, which no list mixes.
struct SortKey {
    const QVariant* value = nullptr; // in the row, which outlives the sort
    bool valid = false;
    bool number = false;
    bool real = false; // a Double or Float
    bool date = false;
    int kind = 0;       // group titles: 0 an ordinary one, 1 conferences, 2 phones
    qint64 integer = 0; // a number's value; a date's milliseconds since the epoch
    double floating = 0;
    QString text; // for the locale comparisons: the lowered text
    // The locale comparisons compare the collation keys of the lowered texts: made once per row (or
    // taken from the kept ones), each comparison of two is then a comparison of bytes, as the collator
    // would order the texts. ICU's keys where it collates, else (the C locale) the collator's.
    QByteArray bytes;
    std::optional<QCollatorSortKey> collated;

    static SortKey of(const QVariant& v, ListComparison how, const ListController::Recipe& r,
                      const Collation& collation) {
        SortKey k;
        k.value = &v;
        if (!v.isValid())
            return k;
        k.valid = true;
        switch (how) {
        case ListComparison::LocalizedCaseInsensitive:
            collation.fill(k, v.toString());
            return k;
        case ListComparison::GroupTitles: {
            const QString t = v.toString();
            k.kind = t == r.conferencesTitle ? 1 : t == r.phonesTitle ? 2 : 0;
            collation.fill(k, t);
            return k;
        }
        case ListComparison::Default:
            break;
        }
        k.number = isNumber(v);
        if (k.number) {
            k.real = v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float;
            k.integer = v.toLongLong();
            k.floating = v.toDouble();
        } else if (v.typeId() == QMetaType::QDateTime) {
            k.date = true;
            k.integer = v.toDateTime().toMSecsSinceEpoch();
        } else {
            k.text = v.toString();
        }
        return k;
    }
    QString textForDefault() const { return number || date ? value->toString() : text; }
    // Bytes in order, a key that is the other's beginning first, as QByteArray::compare() does.
    int compareCollated(const SortKey& other) const {
        if (collated)
            return collated->compare(*other.collated);
        const qsizetype n = std::min(bytes.size(), other.bytes.size());
        if (const int c = n ? memcmp(bytes.constData(), other.bytes.constData(), size_t(n)) : 0)
            return c;
        return bytes.size() < other.bytes.size() ? -1 : bytes.size() > other.bytes.size() ? 1 : 0;
    }
};

void Collation::fill(SortKey& k, const QString& text) const {
    k.text = lowered(text);
    if (collator) {
        k.collated = collator->sortKey(k.text);
        return;
    }
    if (stored) {
        if (const auto it = stored->constFind(k.text); it != stored->cend()) {
            k.bytes = *it;
            return;
        }
    }
    k.bytes = maker.key(k.text);
    made = true;
}

const QVariant& slotValue(const QVariantList& values, int slot) {
    static const QVariant none;
    return slot >= 0 && slot < values.size() ? values.at(slot) : none;
}

int compareKeys(const SortKey& a, const SortKey& b, ListComparison how) {
    if (!a.valid || !b.valid)
        return int(a.valid) - int(b.valid);
    switch (how) {
    case ListComparison::LocalizedCaseInsensitive:
        return sign(a.compareCollated(b));
    case ListComparison::GroupTitles:
        if (a.kind != b.kind)
            return a.kind < b.kind ? -1 : 1;
        return sign(a.compareCollated(b));
    case ListComparison::Default:
        break;
    }
    if (a.number && b.number) {
        if (a.real || b.real)
            return sign(a.floating - b.floating);
        return a.integer < b.integer ? -1 : a.integer > b.integer ? 1 : 0;
    }
    if (a.date && b.date)
        return sign(a.integer - b.integer);
    if (!a.number && !a.date && !b.number && !b.date)
        return sign(QString::compare(a.text, b.text));
    return sign(QString::compare(a.textForDefault(), b.textForDefault()));
}

bool sameSectionValue(const QVariant& a, const QVariant& b) {
    if (!a.isValid() || !b.isValid())
        return a.isValid() == b.isValid();
    return a == b;
}

QString foldKey(const QVariant& value) {
    return value.isValid() ? value.toString() : kNilSectionValueStub;
}

int rowCount(const SectionInfo& s) {
    return s.folded ? 0 : int(s.collection.size());
}

} // namespace

// ---------------------------------------------------------------------------------------------------
// Delegate

ListControllerDelegate::~ListControllerDelegate() {
    const QList<ListController*> controllers = controllers_;
    for (ListController* c : controllers)
        if (c->delegate() == this)
            c->setDelegate(nullptr);
}

// ---------------------------------------------------------------------------------------------------
// Operation

struct ListController::Operation {
    bool irrevocable = false;
    std::atomic<bool> cancelled{false};
};

ListController::ListController(QObject* parent) : QObject(parent) {
    auto& center = platform::NotificationCenter::instance();
    center.observe(kAppDidEnterBackgroundEventNotification, this,
                   [this](const platform::Notification&) { onAppResignActive(); });
    center.observe(kAppDidBecomeActiveNotification, this,
                   [this](const platform::Notification&) { onAppBecomeActive(); });
}

ListController::~ListController() {
    platform::NotificationCenter::instance().removeObserver(this);
    detachDelegate();
    hardCancelAll();
    queue_.reset(); // waits for a running computation; its result finds no model
}

void ListController::setDelegate(ListControllerDelegate* delegate) {
    if (delegate_ == delegate)
        return;
    detachDelegate();
    delegate_ = delegate;
    if (delegate_)
        delegate_->controllers_.append(this);
}

void ListController::detachDelegate() {
    if (delegate_)
        delegate_->controllers_.removeAll(this);
    delegate_ = nullptr;
}

void ListController::notifyDelegate(const ListUpdateInfo* info) {
    if (delegate_)
        delegate_->listControllerUpdated(*this, info);
}

// ---------------------------------------------------------------------------------------------------
// Inputs

void ListController::setObjects(const QList<ListObjectPtr>& objects) {
    if (objects == objects_)
        return;
    objects_ = objects;
    if (cachesValues_) {
        QSet<const ListObject*> keep;
        keep.reserve(objects_.size());
        for (const ListObjectPtr& o : objects_)
            keep.insert(o.get());
        for (auto it = cache_.begin(); it != cache_.end();)
            it = keep.contains(it.key()) ? std::next(it) : cache_.erase(it);
    }
    recalculateIrrevocable(true);
}

void ListController::setSectionsDescriptor(const std::optional<SortDescriptor>& descriptor) {
    if (descriptor == sectionsDescriptor_)
        return;
    sectionsDescriptor_ = descriptor;
    setShouldRecalculate(true);
}

void ListController::setFinalComparator(const std::optional<FinalComparator>& comparator) {
    if (comparator == finalComparator_)
        return;
    finalComparator_ = comparator;
}

void ListController::addSortDescriptor(const SortDescriptor& descriptor) {
    if (descriptor.key.isNull())
        return;
    const bool wasHeld = hold_;
    setHoldRecalculations(true);
    removeSortDescriptorForKey(descriptor.key);
    sortDescriptors_.append(descriptor);
    setShouldRecalculate(true);
    setHoldRecalculations(wasHeld);
}

void ListController::removeSortDescriptorForKey(const QString& key) {
    if (key.isNull())
        return;
    auto it = std::find_if(sortDescriptors_.begin(), sortDescriptors_.end(),
                           [&](const SortDescriptor& d) { return d.key == key; });
    if (it == sortDescriptors_.end())
        return;
    sortDescriptors_.erase(it);
    setShouldRecalculate(true);
}

void ListController::addFilterPredicate(const FilterPredicate& predicate) {
    if (predicate.isNull())
        return;
    const bool wasHeld = hold_;
    setHoldRecalculations(true);
    removeFilterPredicate(predicate);
    filterPredicates_.append(predicate);
    setShouldRecalculate(true);
    setHoldRecalculations(wasHeld);
}

void ListController::removeFilterPredicate(const FilterPredicate& predicate) {
    if (predicate.isNull())
        return;
    filterPredicates_.removeAll(predicate);
    setShouldRecalculate(true);
}

void ListController::fold(bool folded, int section) {
    if (section < 0 || section >= list_.size() || list_[section].folded == folded)
        return;
    const QString key = foldKey(list_[section].value);
    if (folded)
        foldedSet_.insert(key);
    else
        foldedSet_.remove(key);
    setShouldRecalculate(true);
}

void ListController::importFoldSet(const QSet<QString>& set) {
    foldedSet_ = set;
    setShouldRecalculate(true);
}

void ListController::setFoldedSet(const QSet<QString>& set) {
    if (set != foldedSet_)
        foldedSet_ = set;
}

void ListController::objectChanged(const ListObject* object) {
    cache_.remove(object);
}

void ListController::allObjectsChanged() {
    cache_.clear();
}

void ListController::setCachesValues(bool caches) {
    cachesValues_ = caches;
    if (!caches)
        cache_.clear();
}

// ---------------------------------------------------------------------------------------------------
// Recalculation control

void ListController::setShouldRecalculate(bool should) {
    shouldRecalculate_ = should;
    if (!hold_)
        recalculate();
}

void ListController::recalculateIrrevocable(bool irrevocable) {
    shouldRecalculate_ = false;
    cancelRevocable();
    forceNextUpdate_ = false;
    if (hold_) {
        // Asked while held: it runs when the hold ends, not never.
        shouldRecalculate_ = true;
        return;
    }
    startOperation(irrevocable);
}

void ListController::setHoldRecalculations(bool hold) {
    if (hold == hold_)
        return;
    hold_ = hold;
    if (hold) {
        hardCancelAll();
        return;
    }
    if (shouldRecalculate_)
        recalculate();
}

void ListController::recalculateNow() {
    if (hold_) {
        shouldRecalculate_ = true;
        return;
    }
    shouldRecalculate_ = false;
    forceNextUpdate_ = false;
    hardCancelAll();
    std::optional<KeptCollationKeys> kept;
    if (!collationKeysFile_.isEmpty()) {
        kept.emplace();
        kept->signature = CollationKeyMaker().signature();
        kept->stored = CollationKeyFile::read(collationKeysFile_, kept->signature, kept->file);
    }
    ListUpdateInfo info{prepareList(currentRecipe(), snapshotRows(), kept ? &*kept : nullptr), std::nullopt};
    if (kept && !kept->used.isEmpty()) {
        if (!queue_)
            queue_ = std::make_unique<platform::OperationQueue>(QStringLiteral("list_recalculation"), 1);
        queue_->add([path = collationKeysFile_, signature = kept->signature,
                     keys = kept->used] { CollationKeyFile::write(path, signature, keys); },
                    platform::OperationPriority::Low);
    }
    if (kept)
        keepKeys(std::move(*kept));
    kept.reset();
    notifyDelegate(&info);
    Q_EMIT listDelivered();
}

void ListController::forceUpdate() {
    setForceNextUpdate(true);
    recalculate();
}

void ListController::forceReload() {
    notifyDelegate(nullptr);
    recalculate();
}

void ListController::onAppResignActive() {
    wasInBackground_ = true;
    wasHold_ = hold_;
    setHoldRecalculations(true);
}

void ListController::onAppBecomeActive() {
    if (!wasInBackground_)
        return;
    // Only the hold of the last background entry comes back, and only once.
    wasInBackground_ = false;
    setHoldRecalculations(wasHold_);
}

bool ListController::isRecalculating() const {
    return inFlight_ || !pending_.isEmpty();
}

void ListController::cancelRevocable() {
    pending_.erase(std::remove_if(pending_.begin(), pending_.end(),
                                  [](const std::shared_ptr<Operation>& op) { return !op->irrevocable; }),
                   pending_.end());
    // The computation under way is left to finish: under a steady stream of requests, cancelling it
    // every time would never let a list reach the table. The newest request runs right after it.
}

void ListController::hardCancelAll() {
    pending_.clear();
    if (inFlight_)
        inFlight_->cancelled = true;
}

// One computation runs at a time: the next one starts from the list the main thread has just stored,
// so its differences are against what the table shows.
void ListController::startOperation(bool irrevocable) {
    auto op = std::make_shared<Operation>();
    op->irrevocable = irrevocable;
    pending_.append(op);
    schedulePump();
}

// A computation starts once the frames already asked for have been drawn: the window paints on a
// low-priority event, and reading every object's values first would hold that frame back (a screen
// just shown, a result just stored in the table).
void ListController::schedulePump() {
    if (pumpPosted_)
        return;
    pumpPosted_ = true;
    QCoreApplication::postEvent(this, new QEvent(kPumpEvent), Qt::LowEventPriority);
}

void ListController::pump() {
    if (inFlight_ || hold_ || pending_.isEmpty())
        return;
    std::shared_ptr<Operation> op = pending_.takeFirst();
    inFlight_ = op;
    if (!queue_)
        queue_ = std::make_unique<platform::OperationQueue>(QStringLiteral("list_recalculation"), 1);

    Recipe recipe = currentRecipe();
    QList<Row> rows = snapshotRows();
    SectionList shown = list_;
    // The object outlives the computation (its destructor waits for it), and an event still on its
    // way when the object goes is dropped with it.
    ListController* self = this;
    queue_->add([op, self, recipe = std::move(recipe), rows = std::move(rows), shown = std::move(shown),
                 keys = keptKeys_]() {
        if (op->cancelled)
            return postResult(self, [op, self] { self->deliver(op, {}, {}); });
        // The last sort's keys, shared with the main thread and never changed: their texts and bytes
        // may lie in the file that they were read from, which `keys` holds.
        std::optional<KeptCollationKeys> kept;
        if (keys)
            kept.emplace(KeptCollationKeys{keys->signature, {}, keys->stored, {}});
        SectionList list = prepareList(recipe, rows, kept ? &*kept : nullptr);
        ListDiffs diffs;
        if (!op->cancelled)
            diffs = calculateDiffs(shown, list);
        std::optional<KeptCollationKeys> made;
        if (kept && !kept->used.isEmpty())
            made.emplace(KeptCollationKeys{std::move(kept->signature), {}, std::move(kept->used), {}});
        kept.reset();
        postResult(self, [op, self, list = std::move(list), diffs = std::move(diffs),
                          made = std::move(made)]() mutable {
            if (made)
                self->keepKeys(std::move(*made));
            self->deliver(op, std::move(list), std::move(diffs));
        });
    });
}

void ListController::keepKeys(KeptCollationKeys&& sorted) {
    // Every key of the sort: the ones it made with the ones it took, or else all of them taken.
    KeptCollationKeys keys;
    keys.signature = std::move(sorted.signature);
    if (!sorted.used.isEmpty()) {
        keys.stored = std::move(sorted.used);
    } else {
        keys.file = std::move(sorted.file);
        keys.stored = std::move(sorted.stored);
    }
    if (keys.signature.isEmpty() || keys.stored.isEmpty())
        keptKeys_.reset();
    else
        keptKeys_ = std::make_shared<const KeptCollationKeys>(std::move(keys));
}

void ListController::deliver(const std::shared_ptr<Operation>& op, SectionList list, ListDiffs diffs) {
    if (inFlight_ == op)
        inFlight_.reset();
    if (!op->cancelled && !hold_) {
        ListUpdateInfo info{std::move(list), std::move(diffs)};
        notifyDelegate(&info);
        Q_EMIT listDelivered();
    }
    // The next waiting request starts against the list just stored.
    if (!pending_.isEmpty())
        schedulePump();
}

bool ListController::event(QEvent* event) {
    if (event->type() == kResultEvent) {
        static_cast<ResultEvent*>(event)->apply();
        return true;
    }
    if (event->type() != kPumpEvent)
        return QObject::event(event);
    pumpPosted_ = false;
    pump();
    return true;
}

// ---------------------------------------------------------------------------------------------------
// The list shown

int ListController::numberOfRowsInSection(int section) const {
    if (section < 0 || section >= list_.size())
        return 0;
    return rowCount(list_[section]);
}

QVariant ListController::valueForSection(int section) const {
    if (section < 0 || section >= list_.size())
        return {};
    return list_[section].value;
}

bool ListController::sectionAtIndexIsFolded(int section) const {
    if (section < 0 || section >= list_.size())
        return false;
    return list_[section].folded;
}

ListObjectPtr ListController::objectAtIndexPath(const std::optional<IndexPath>& path) const {
    if (!path || path->section < 0 || path->section >= list_.size())
        return nullptr;
    const SectionInfo& s = list_[path->section];
    if (path->row < 0 || path->row >= s.collection.size())
        return nullptr;
    return s.collection[path->row];
}

std::optional<IndexPath> ListController::indexPathForObject(const ListObject* object) const {
    if (!object)
        return std::nullopt;
    for (int s = 0; s < list_.size(); ++s) {
        const auto& c = list_[s].collection;
        for (int r = 0; r < c.size(); ++r)
            if (c[r].get() == object)
                return IndexPath{s, r};
    }
    return std::nullopt;
}

bool ListController::isEmpty() const {
    if (objects_.isEmpty())
        return true;
    return std::none_of(list_.begin(), list_.end(),
                        [](const SectionInfo& s) { return !s.collection.isEmpty(); });
}

// ---------------------------------------------------------------------------------------------------
// Computation

ListController::Recipe ListController::currentRecipe() const {
    Recipe r;
    if (sectionsDescriptor_ && !sectionsDescriptor_->key.isEmpty())
        r.sections = sectionsDescriptor_;
    r.sorts = sortDescriptors_;
    r.final = finalComparator_;
    r.predicates = filterPredicates_;
    r.folded = foldedSet_;
    r.conferencesTitle = uikit::loc(QStringLiteral("groups.conferences"));
    r.phonesTitle = uikit::loc(QStringLiteral("groups.phonesGroup"));
    return r;
}

QStringList ListController::Recipe::keys() const {
    QStringList out;
    if (sections)
        out << sections->key;
    for (const SortDescriptor& d : sorts)
        out << d.key;
    if (final)
        out << final->key;
    for (const FilterPredicate& p : predicates)
        out << p.keys;
    return out;
}

QList<ListController::Row> ListController::snapshotRows() {
    const QStringList keys = currentRecipe().keys();
    QList<Row> rows;
    rows.reserve(objects_.size());
    willReadValues();
    // Values read for the first time fill the cache at once, not by doubling.
    if (cachesValues_ && cache_.isEmpty())
        cache_.reserve(objects_.size());
    for (const ListObjectPtr& object : std::as_const(objects_)) {
        if (!object)
            continue;
        Row row{object, {}};
        if (cachesValues_) {
            CachedValues& cached = cache_[object.get()];
            if (cached.keys != keys) {
                // Values already read for a key that stays are kept; the rest are read now.
                QVariantList values;
                values.reserve(keys.size());
                for (const QString& key : keys) {
                    const qsizetype at = cached.keys.indexOf(key);
                    values << (at >= 0 ? cached.values.at(at) : object->valueForKey(key));
                }
                cached = {keys, std::move(values)};
            }
            row.values = cached.values; // shared, not copied
        } else {
            row.values.reserve(keys.size());
            for (const QString& key : keys)
                row.values << object->valueForKey(key);
        }
        rows << std::move(row);
    }
    didReadValues();
    return rows;
}

SectionList ListController::prepareList() {
    return prepareList(currentRecipe(), snapshotRows());
}

SectionList ListController::prepareList(const Recipe& recipe, const QList<Row>& input,
                                        KeptCollationKeys* kept) {
    const int sectionSlot = recipe.sections ? 0 : -1;
    const int firstSort = recipe.sections ? 1 : 0;
    const int finalSlot = firstSort + int(recipe.sorts.size());
    int predicateSlot = finalSlot + (recipe.final ? 1 : 0);

    // 1. Filter by every predicate, in order.
    QList<const Row*> rows;
    rows.reserve(input.size());
    for (const Row& row : input)
        rows << &row;
    for (const FilterPredicate& p : recipe.predicates) {
        const int at = predicateSlot;
        const int n = int(p.keys.size());
        predicateSlot += n;
        if (!p.test)
            continue;
        rows.erase(std::remove_if(rows.begin(), rows.end(),
                                  [&](const Row* row) { return !p.test(row->values.mid(at, n)); }),
                   rows.end());
    }

    // 2. Sort by the sections key, then the sort keys; then, as a whole, by the final comparator.
    QList<std::pair<int, const SortDescriptor*>> order;
    if (recipe.sections)
        order.append({sectionSlot, &*recipe.sections});
    for (int i = 0; i < recipe.sorts.size(); ++i)
        order.append({firstSort + i, &recipe.sorts[i]});
    if (!order.isEmpty() && rows.size() > 1) {
        const qsizetype width = order.size();
        // The default locale's collation, as QString::localeAwareCompare() uses it.
        const Collation collation(kept);
        std::vector<SortKey> keys;
        keys.reserve(size_t(rows.size() * width));
        for (const Row* row : std::as_const(rows))
            for (const auto& [slot, d] : std::as_const(order))
                keys.push_back(SortKey::of(slotValue(row->values, slot), d->comparison, recipe, collation));
        if (kept && collation.made) {
            // Made for this sort's collation, which may not be the one the kept keys were made for.
            kept->signature = collation.maker.signature();
            kept->used.reserve(qsizetype(keys.size()));
            // Copied: a kept key lies in the file that was read, which goes before these are written.
            for (const SortKey& k : keys)
                if (!k.bytes.isNull())
                    kept->used.insert(k.text, QByteArray(k.bytes.constData(), k.bytes.size()));
        }
        std::vector<qsizetype> at(size_t(rows.size()));
        for (size_t i = 0; i < at.size(); ++i)
            at[i] = qsizetype(i);
        // Each comparison reads the descriptors from a plain array: about n log n of them run.
        std::vector<std::pair<ListComparison, bool>> how;
        how.reserve(size_t(width));
        for (const auto& [slot, d] : std::as_const(order))
            how.emplace_back(d->comparison, d->ascending);
        std::stable_sort(at.begin(), at.end(), [&](qsizetype a, qsizetype b) {
            const SortKey* ka = &keys[size_t(a * width)];
            const SortKey* kb = &keys[size_t(b * width)];
            for (qsizetype k = 0; k < width; ++k) {
                const auto [comparison, ascending] = how[size_t(k)];
                const int c = compareKeys(ka[k], kb[k], comparison);
                if (c != 0)
                    return ascending ? c < 0 : c > 0;
            }
            return false;
        });
        // The keys go before the list is built: the memory they leave is then reused, not kept.
        std::vector<SortKey>().swap(keys);
        QList<const Row*> sorted;
        sorted.reserve(rows.size());
        for (qsizetype i : at)
            sorted << rows[i];
        rows = std::move(sorted);
    }
    if (recipe.final && recipe.final->compare)
        std::stable_sort(rows.begin(), rows.end(), [&](const Row* a, const Row* b) {
            return recipe.final->compare(a->values.value(finalSlot), b->values.value(finalSlot)) < 0;
        });

    // 3. Group consecutive equal section values.
    SectionList list;
    for (const Row* row : rows) {
        const QVariant value = recipe.sections ? row->values.value(sectionSlot) : QVariant();
        if (list.isEmpty() || !sameSectionValue(list.last().value, value)) {
            SectionInfo s;
            s.value = value;
            s.folded = recipe.sections && recipe.folded.contains(foldKey(value));
            list << s;
        }
        list.last().collection << row->object;
    }
    return list;
}

std::optional<SectionUpdate> ListController::calculateDiffsFromSection(const SectionInfo& oldSection,
                                                                       const SectionInfo& newSection,
                                                                       int index) {
    const int n = rowCount(oldSection), m = rowCount(newSection);
    SectionUpdate u;
    u.sectionIndex = index;
    for (int r = 0; r < std::min(n, m); ++r)
        if (oldSection.collection[r] != newSection.collection[r])
            u.rowsToReload << IndexPath{index, r};
    if (n == m)
        return u.rowsToReload.isEmpty() ? std::nullopt : std::optional(u);
    for (int r = std::min(n, m); r < std::max(n, m); ++r)
        (m > n ? u.rowsToAdd : u.rowsToDelete) << IndexPath{index, r};
    return u;
}

ListDiffs ListController::calculateDiffs(const SectionList& oldList, const SectionList& newList) {
    ListDiffs d;
    const int a = int(oldList.size()), b = int(newList.size());
    for (int i = 0; i < std::min(a, b); ++i) {
        if (sameSectionValue(oldList[i].value, newList[i].value)) {
            if (auto u = calculateDiffsFromSection(oldList[i], newList[i], i))
                d.sectionsToUpdate << *u;
        } else {
            d.sectionsToReload << i;
        }
    }
    for (int i = std::min(a, b); i < std::max(a, b); ++i)
        (b > a ? d.sectionsToAdd : d.sectionsToDelete) << i;
    return d;
}

// ---------------------------------------------------------------------------------------------------
// Applying an update

namespace {
RowSets rowSets(const SectionList& current, const QList<int>& sections, const QList<SectionUpdate>& updates,
                bool adding) {
    RowSets sets;
    for (int s : sections) {
        QSet<int>& set = sets[s];
        if (s < current.size())
            for (int r = 0; r < current[s].collection.size(); ++r)
                set.insert(r);
    }
    for (const SectionUpdate& u : updates) {
        const auto& rows = adding ? u.rowsToAdd : u.rowsToDelete;
        if (rows.isEmpty())
            continue;
        QSet<int>& set = sets[rows.last().section];
        for (const IndexPath& p : rows)
            set.insert(p.row);
    }
    return sets;
}
} // namespace

RowSets ListController::calculateSectionsToAdd(const ListDiffs& diffs) const {
    return rowSets(list_, diffs.sectionsToAdd, diffs.sectionsToUpdate, true);
}

RowSets ListController::calculateSectionsToDelete(const ListDiffs& diffs) const {
    return rowSets(list_, diffs.sectionsToDelete, diffs.sectionsToUpdate, false);
}

int ListController::insertedCount(int sinceRow, int downToRow, int section, const RowSets& sets, int offset) {
    if (sinceRow >= downToRow)
        return 0;
    const QSet<int> set = sets.value(section);
    int r = 0;
    for (int k = 0; k < downToRow - sinceRow; ++k)
        while (set.contains(offset + sinceRow + k + r))
            ++r;
    return r;
}

bool ListController::tooManyVisibleUpdates(platform::ui::TableView& table, const ListDiffs& diffs) const {
    const QList<IndexPath> visible = table.indexPathsForVisibleRows();
    const IndexPath first = visible.isEmpty() ? IndexPath{0, 0} : visible.first();
    const RowSets added = calculateSectionsToAdd(diffs);
    const RowSets deleted = calculateSectionsToDelete(diffs);
    int total = insertedCount(0, first.row + 1, first.section, added, 0);
    if (!list_.isEmpty()) {
        const QRect shown(table.contentOffset(), table.viewport()->size());
        for (int i = 0; i < table.numberOfSections(); ++i) {
            const QRect section = table.rectForSection(i);
            if (!section.intersects(shown) || table.rectForHeader(i).height() != section.height())
                continue;
            total += insertedCount(0, 1, i, added, total);
            total += insertedCount(0, 1, i, deleted, total);
        }
        for (int k = 0; k < visible.size(); ++k) {
            const IndexPath m = visible[k];
            IndexPath next;
            if (k + 1 < visible.size())
                next = visible[k + 1];
            else if (m.row != 0)
                break;
            else
                next = IndexPath{m.section, m.row + 1};
            const int down = next.section == m.section ? next.row : m.row + 1;
            total += insertedCount(m.row, down, m.section, added, total);
            total += insertedCount(m.row, down, m.section, deleted, total);
        }
    }
    return total > 32;
}

int ListController::itemsInSections(const SectionList& list) {
    int n = 0;
    for (const SectionInfo& s : list)
        n += int(s.collection.size());
    return n;
}

bool ListController::updateTable(platform::ui::TableView& table, const ListUpdateInfo* info) {
    try {
        if (defaultOffset_.y() != 0) {
            table.setContentOffset(defaultOffset_);
            defaultOffset_ = QPoint();
        }
        const SectionList* newList = info && info->list ? &*info->list : nullptr;
        const ListDiffs* diffs = info && info->diffs ? &*info->diffs : nullptr;
        const int newItems = newList ? itemsInSections(*newList) : 0;
        if (!diffs || diffs->isEmpty() || std::abs(itemsInSections(list_) - newItems) > 150 ||
            list_.isEmpty() || tooManyVisibleUpdates(table, *diffs)) {
            if (newList)
                list_ = *newList;
            const bool now = !table.isLayingOut();
            table.reloadData();
            return now;
        }
        table.beginUpdates();
        if (newList)
            list_ = *newList;
        if (!diffs->sectionsToAdd.isEmpty())
            table.insertSections(diffs->sectionsToAdd, RowAnimation::Top);
        if (!diffs->sectionsToDelete.isEmpty())
            table.deleteSections(diffs->sectionsToDelete, RowAnimation::Top);
        if (!diffs->sectionsToReload.isEmpty())
            table.reloadSections(diffs->sectionsToReload, RowAnimation::Automatic);
        const QList<IndexPath> visible = table.indexPathsForVisibleRows();
        for (const SectionUpdate& u : diffs->sectionsToUpdate) {
            if (!u.rowsToAdd.isEmpty())
                table.insertRows(u.rowsToAdd, RowAnimation::Top);
            if (!u.rowsToDelete.isEmpty())
                table.deleteRows(u.rowsToDelete, RowAnimation::Top);
            QList<IndexPath> reload;
            for (const IndexPath& p : u.rowsToReload)
                if (visible.contains(p))
                    reload << p;
            if (!reload.isEmpty())
                table.reloadRows(reload, RowAnimation::Fade);
        }
        table.endUpdates();
        return false;
    } catch (const std::exception& e) {
        throw InvalidOperationException(
            QStringLiteral("%1 -> fail to update table. Exception: %2")
                .arg(QStringLiteral("ListController::updateTable"), QString::fromUtf8(e.what()))
                .toStdString());
    }
}
