// Converts between the emoticon markup that KVIM messages carry and the local emoticon codes that the
// chat view draws. Decoding turns the markup of received text into local codes: the current elements
// "<SMILE>id=N alt='...'</SMILE>" by the set "tivra" (the network's emoticon numbers) and the older
// "<###NN###imgNNN>" ones by the set "old_tivra". Encoding turns the local codes of text to be sent into
// current elements; an emoticon the network has no number for stays its text code. The sets are
// property lists of the app's resources, named by the list "smiles_sets", read once when the helper is
// made. Read-only afterwards; any thread.
#pragma once

#include <QHash>
#include <QList>
#include <QRegularExpressionMatch>
#include <QString>
#include <QStringList>
#include <QVariantMap>

class MCSmilesHelper {
public:
    // One emoticon of a set. In "tivra" `id` is the number used in markup; in "old_tivra" the whole
    // markup element it stands for.
    struct SmileInfo {
        QString id;
        QStringList localCodes; // the first is written when decoding
        QString alt;            // written into markup when encoding; the fallback of decoding
    };
    using SmilesSet = QList<SmileInfo>;
    // The codes of a set: each code's first info (an index into the set), and the codes longest first.
    struct CodeInfoMap {
        QHash<QString, int> mapItems;
        QStringList sortedKeys;
    };

    static inline const QString kCurrentSet = QStringLiteral("tivra");
    static inline const QString kOldSet = QStringLiteral("old_tivra");
    // Where the app's sets are.
    static inline const QString kBundleFolder = QStringLiteral(":/smiles");

    static const MCSmilesHelper& defaultHelper();
    // A helper over the sets that the "smiles_sets" list of `folder` names (tests use folders of their
    // own); without that list it only trims.
    explicit MCSmilesHelper(const QString& folder);

    // Both trim the text first.
    QString decodeSmilesFromText(const QString& text) const;
    QString encodeSmilesFromText(const QString& text) const;

    static QStringList smileSetsToDecode() { return {kCurrentSet, kOldSet}; }
    const QHash<QString, SmilesSet>& smilesSets() const { return smilesSets_; }
    // Nothing for an empty name or a missing or empty set.
    const CodeInfoMap* codeInfoMapForSetWithName(const QString& setName) const;

    QString decodeText(const QString& text, const QString& setName) const;
    QString encodeText(const QString& text, const QString& setName) const;
    // The markup elements of a set's pattern in the text, in order; none for an empty text or another set.
    static QList<QRegularExpressionMatch> getMatchesFromText(const QString& text, const QString& setName);
    QString replaceText(const QString& text, const QList<QRegularExpressionMatch>& matches,
                        const QString& setName) const;
    static const SmileInfo* infoForSmileWithId(int id, const SmilesSet& set);
    static const SmileInfo* infoForOldSmileWithId(const QString& id, const SmilesSet& set);

    // The property list `name`.plist of `folder`, or nothing when it is missing or of another kind.
    static QVariantMap dictionaryFromPlistWithName(const QString& name,
                                                   const QString& folder = kBundleFolder);
    static QVariantList arrayFromPlistWithName(const QString& name, const QString& folder = kBundleFolder);

private:
    QHash<QString, SmilesSet> smilesSets_;
    QHash<QString, CodeInfoMap> codeInfoMap_;
};
