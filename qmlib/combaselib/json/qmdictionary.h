// The tree into which JSON answers are parsed and then read by member names: `child` by name down the
// objects, scalar members from an entry's attributes. One dictionary per thread at a time.
#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <memory>

class QJsonArray;
class QJsonObject;

class QMDictionaryEntry {
public:
    explicit QMDictionaryEntry(QMDictionaryEntry* parent = nullptr) : parent(parent) {}
    ~QMDictionaryEntry();
    QMDictionaryEntry(const QMDictionaryEntry&) = delete;
    QMDictionaryEntry& operator=(const QMDictionaryEntry&) = delete;

    void clear();
    // The first child of that name, or null.
    QMDictionaryEntry* child(const QString& name) const;
    // A scalar member ("" when absent).
    QString attribute(const QString& name) const { return attributes.value(name); }

    // Scalars of an object: name -> text (numbers as decimal text, true 1, false 0). Of an array: the
    // index in decimal -> each string element.
    QMap<QString, QString> attributes;
    QMDictionaryEntry* parent = nullptr;
    QList<QMDictionaryEntry*> children; // owned
    bool isObject = false;
    QString name;
    bool isArray = false;

private:
    friend class QMDictionary;
    void fillFromObject(const QJsonObject& object, int depth);
    void fillFromArray(const QJsonArray& array, int depth);
};

class QMDictionary {
public:
    static std::unique_ptr<QMDictionary> create();
    virtual ~QMDictionary() = default;

    virtual void clear() { root.clear(); }
    // Replaces the tree with the parsed text; a text that is not a JSON object leaves it empty.
    // Returns whether it parsed.
    virtual bool parse(const QString& json);
    bool parse(const QByteArray& json);

    QMDictionaryEntry root;
};
