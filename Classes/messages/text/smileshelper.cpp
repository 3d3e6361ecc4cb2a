#include "Classes/messages/text/smileshelper.h"

#include "Classes/uikit/text/emoticons.h"

#include <QMap>
#include <QRegularExpression>

namespace {

QList<MCSmilesHelper::Smile> setFromKitTables() {
    const uikit::text::EmoticonTable& table = uikit::text::xhtmlEmoticons();
    QMap<QString, QStringList> codesByImage; // ordered by picture name, so the numbers are stable
    for (const QString& code : table.scanOrder) {
        const QString image = table.imageByCode.value(code);
        if (!image.isEmpty() && !codesByImage[image].contains(code)) {
            codesByImage[image].append(code);
        }
    }
    for (auto it = table.imageByCode.cbegin(); it != table.imageByCode.cend(); ++it) {
        if (!codesByImage[it.value()].contains(it.key())) {
            codesByImage[it.value()].append(it.key());
        }
    }
    QList<MCSmilesHelper::Smile> set;
    int id = 1;
    for (auto it = codesByImage.cbegin(); it != codesByImage.cend(); ++it, ++id) {
        set.append({id, it.value(), it.value().first()});
    }
    return set;
}

} // namespace

const MCSmilesHelper& MCSmilesHelper::defaultHelper() {
    static const MCSmilesHelper helper(setFromKitTables(), {});
    return helper;
}

MCSmilesHelper::MCSmilesHelper(QList<Smile> set, QList<std::pair<QString, Smile>> oldSet)
    : set_(std::move(set)), oldSet_(std::move(oldSet)) {
    QSet<QString> seen;
    for (int i = 0; i < set_.size(); ++i) {
        for (const QString& code : set_[i].localCodes) {
            // The first emoticon that lists a code owns it.
            if (!code.isEmpty() && !seen.contains(code)) {
                seen.insert(code);
                codesLongestFirst_.append({code, i});
            }
        }
    }
    std::stable_sort(codesLongestFirst_.begin(), codesLongestFirst_.end(),
                     [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
}

QString MCSmilesHelper::decodeSmilesFromText(const QString& text) const {
    return decodeOld(decodeCurrent(text.trimmed()));
}

QString MCSmilesHelper::decodeCurrent(const QString& text) const {
    static const QRegularExpression element(QStringLiteral("<SMILE>id=(\\d+) alt='([^<]+)'</SMILE>"));
    QString out;
    qsizetype last = 0;
    for (auto it = element.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        out.append(QStringView(text).mid(last, match.capturedStart() - last));
        const int id = match.captured(1).toInt();
        QString replacement = match.captured(2);
        for (const Smile& smile : set_) {
            if (smile.id == id && !smile.localCodes.isEmpty()) {
                replacement = smile.localCodes.first();
                break;
            }
        }
        out.append(replacement);
        last = match.capturedEnd();
    }
    out.append(QStringView(text).mid(last));
    return out;
}

QString MCSmilesHelper::decodeOld(const QString& text) const {
    if (oldSet_.isEmpty()) {
        return text;
    }
    static const QRegularExpression element(QStringLiteral("<###(\\d{2})###img(\\d{3})>"));
    QString out;
    qsizetype last = 0;
    for (auto it = element.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        out.append(QStringView(text).mid(last, match.capturedStart() - last));
        QString replacement = match.captured(0);
        for (const auto& [markup, smile] : oldSet_) {
            if (markup == match.captured(0)) {
                const QString code = smile.localCodes.isEmpty() ? smile.alt : smile.localCodes.first();
                if (!code.isEmpty()) {
                    replacement = code;
                }
                break;
            }
        }
        out.append(replacement);
        last = match.capturedEnd();
    }
    out.append(QStringView(text).mid(last));
    return out;
}

QString MCSmilesHelper::encodeSmilesFromText(const QString& text) const {
    const QString trimmed = text.trimmed();
    if (codesLongestFirst_.isEmpty()) {
        return trimmed;
    }
    // One pass from left to right, taking the longest code at each place: markup already written is
    // never searched again, so an alternative text that holds a code stays as it is.
    QString out;
    qsizetype i = 0;
    while (i < trimmed.size()) {
        bool replaced = false;
        for (const auto& [code, index] : codesLongestFirst_) {
            if (QStringView(trimmed).mid(i).startsWith(code)) {
                const Smile& smile = set_[index];
                out.append(QStringLiteral("<SMILE>id=%1 alt='%2'</SMILE>").arg(smile.id).arg(smile.alt));
                i += code.size();
                replaced = true;
                break;
            }
        }
        if (!replaced) {
            out.append(trimmed.at(i));
            ++i;
        }
    }
    return out;
}
