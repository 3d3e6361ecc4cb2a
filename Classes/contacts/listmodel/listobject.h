// What a ListController lists and how it orders and filters it: the listed object's values by key,
// sort descriptors, filter predicates and a final comparison. Plain values, safe to copy to any thread;
// values are read from the objects on the main thread only.
#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>

// An object a ListController can list: it answers the values its model sorts, groups and filters by.
// Values are read on the main thread only; the worker sees copies.
class ListObject {
public:
    virtual ~ListObject() = default;
    // The value under `key`; an invalid QVariant for "none".
    virtual QVariant valueForKey(const QString& key) = 0;
    // Listed objects that batch their own changes (a Buddy) say so here; the model never calls them.
    virtual void lockChanges() {}
    virtual void unlockChanges() {}
};
using ListObjectPtr = std::shared_ptr<ListObject>;

// How two values of one key compare.
enum class ListComparison {
    Default,                  // numbers by value, texts by code point, booleans NO before YES
    LocalizedCaseInsensitive, // texts by the locale, ignoring case
    GroupTitles,              // group titles: ordinary ones by the locale, then conferences, then phones
};

struct SortDescriptor {
    QString key;
    bool ascending = true;
    ListComparison comparison = ListComparison::Default;
    bool operator==(const SortDescriptor&) const = default;
};

// A test over one object. The test runs on the worker over the values of `keys`, read on the main
// thread, in that order. Two predicates with one format are equal.
struct FilterPredicate {
    QString format;
    QStringList keys;
    std::function<bool(const QVariantList& values)> test;

    bool operator==(const FilterPredicate& other) const { return format == other.format; }
    bool isNull() const { return format.isEmpty(); }
    // "key == YES": the key's value converts to true.
    static FilterPredicate isTrue(const QString& key);
    // "key == value" with QVariant equality.
    static FilterPredicate equals(const QString& key, const QVariant& value, const QString& valueText);
};

// A last ordering of the whole sorted list by the value of one key (worker thread). Equal keys mean
// equal comparators.
struct FinalComparator {
    QString key;
    std::function<int(const QVariant& a, const QVariant& b)> compare;

    bool operator==(const FinalComparator& other) const { return key == other.key; }
};
