// The app's file pickers: Qt's own (non-native) file dialog, made readable. Sizes and dates are written
// the Russian way, whatever the system locale is, and the columns and the places list are as wide as
// what they show. Main thread.
#pragma once

#include <QString>
#include <cstdint>

class QFileDialog;
class QWidget;

namespace uikit {

// A byte count as the screens write it: "512 Б", "12 КБ", "3.25 МБ"; empty for none.
QString byteCountText(std::uint64_t bytes);

// A file dialog titled `title` that picks one existing file; it deletes itself when closed.
QFileDialog* makeFilePicker(QWidget* parent, const QString& title);

} // namespace uikit
