// Converts between the emoticon markup that KVIM messages carry and the local emoticon codes that the
// chat view draws: decoding turns "<SMILE>id=N alt='...'</SMILE>" elements (and the older "<###NN###imgNNN>"
// ones) of received text into local codes; encoding turns the local codes of text to be sent into
// elements. The local codes are the UI kit's; each picture of its table is one emoticon, numbered in the
// order of the picture names. Read-only after first use; any thread.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class MCSmilesHelper {
public:
    struct Smile {
        int id = 0;
        QStringList localCodes; // the first is written when decoding
        QString alt;
    };

    static const MCSmilesHelper& defaultHelper();
    // A helper over given sets (tests); `oldSet` pairs whole old elements with their infos.
    MCSmilesHelper(QList<Smile> set, QList<std::pair<QString, Smile>> oldSet);

    // Both trim the text first.
    QString decodeSmilesFromText(const QString& text) const;
    QString encodeSmilesFromText(const QString& text) const;

    const QList<Smile>& smiles() const { return set_; }

private:
    QString decodeCurrent(const QString& text) const;
    QString decodeOld(const QString& text) const;

    QList<Smile> set_;
    QList<std::pair<QString, Smile>> oldSet_;
    QList<std::pair<QString, int>> codesLongestFirst_; // local code -> index into set_
};
