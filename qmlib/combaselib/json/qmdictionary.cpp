#include "qmlib/combaselib/json/qmdictionary.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <cmath>

namespace {

// Deeper trees than this are cut off: no answer of our servers nests so far, and a hostile one must not
// exhaust the stack.
constexpr int kMaxDepth = 64;

QString numberText(double v) {
    double integral = 0;
    if (std::modf(v, &integral) == 0.0 && std::fabs(v) < 9.007199254740992e15)
        return QString::number(qint64(v));
    return QString::number(v, 'g', 17);
}

} // namespace

QMDictionaryEntry::~QMDictionaryEntry() {
    qDeleteAll(children);
}

void QMDictionaryEntry::clear() {
    qDeleteAll(children);
    children.clear();
    attributes.clear();
    isObject = false;
    isArray = false;
    name.clear();
}

QMDictionaryEntry* QMDictionaryEntry::child(const QString& childName) const {
    for (QMDictionaryEntry* c : children)
        if (c->name == childName)
            return c;
    return nullptr;
}

void QMDictionaryEntry::fillFromObject(const QJsonObject& object, int depth) {
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QJsonValue v = it.value();
        if (v.isArray()) {
            if (depth >= kMaxDepth)
                continue;
            auto* c = new QMDictionaryEntry(this);
            c->name = it.key();
            c->isArray = true;
            children.append(c);
            c->fillFromArray(v.toArray(), depth + 1);
        } else if (v.isObject()) {
            if (depth >= kMaxDepth)
                continue;
            auto* c = new QMDictionaryEntry(this);
            c->name = it.key();
            c->isObject = true;
            children.append(c);
            c->fillFromObject(v.toObject(), depth + 1);
        } else if (v.isString()) {
            attributes.insert(it.key(), v.toString());
        } else if (v.isBool()) {
            attributes.insert(it.key(), v.toBool() ? QStringLiteral("1") : QStringLiteral("0"));
        } else if (v.isDouble()) {
            attributes.insert(it.key(), numberText(v.toDouble()));
        }
    }
}

void QMDictionaryEntry::fillFromArray(const QJsonArray& array, int depth) {
    int index = 0;
    for (const QJsonValue& v : array) {
        if (v.isString()) {
            attributes.insert(QString::number(index), v.toString());
        } else if (v.isObject() && depth < kMaxDepth) {
            isObject = true;
            auto* c = new QMDictionaryEntry(this);
            children.append(c);
            c->fillFromObject(v.toObject(), depth + 1);
        }
        ++index;
    }
}

std::unique_ptr<QMDictionary> QMDictionary::create() {
    return std::make_unique<QMDictionary>();
}

bool QMDictionary::parse(const QString& json) {
    return parse(json.toUtf8());
}

bool QMDictionary::parse(const QByteArray& json) {
    clear();
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return false;
    root.fillFromObject(doc.object(), 0);
    return true;
}
