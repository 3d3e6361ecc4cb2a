// The question who may see the shared location: nobody, some people or everybody, announced as the web IM
// session's permit/deny word when it closes; and the one-line text of a location dictionary. Main thread.
#pragma once

#include <QString>
#include <QVariantMap>

inline const QString kNotificationLocationDialogClosing =
    QStringLiteral("kNotificationLocationDialogClosing");
inline const QString kNotificationLocationDialogClosed = QStringLiteral("kNotificationLocationDialogClosed");

class LocationDialogModel {
public:
    static constexpr int kRowCount = 3;
    // Puts the one checkmark on `row`.
    void select(int row);
    bool isChecked(int row) const { return checked_ == row; }
    // The first checked row in the order off, some, all; 0 when none is.
    int selectedCell() const { return checked_ >= 0 ? checked_ : 0; }
    // "denyAll", "permitOnList" or "permitAll".
    QString convertSelectedCellToVavSessionString() const;
    // Save: posts the closing notification with {"result": mode}; closing the dialog posts the closed one.
    void onDone(const void* dialog) const;
    void didDisappear() const;

private:
    int checked_ = -1;
};

// "city, state", else the city, state or postcode, else the coordinates ("12.500000 S, 4.2 E"); the
// country follows.
QString stringWithLocationDictionary(const QVariantMap& location);
