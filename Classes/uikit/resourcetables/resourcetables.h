// The string table and the list of SVG drawings, made from resources/ when the program is built
// (maketables.cpp), so that a start reads them in place instead of listing and parsing the bundled files.
// Read-only data; any thread.
#pragma once

#include <QStringView>

#include <cstddef>
#include <cstdint>

namespace uikit::resourcetables {

// A run of UTF-16 code units in one of the character arrays below.
struct Text {
    std::uint32_t offset;
    std::uint32_t length;
};

// Sorted by key, code unit by code unit (QStringView::compare).
struct String {
    Text key;  // in stringKeys
    Text text; // in stringTexts
};
extern const char16_t stringKeys[];
extern const char16_t stringTexts[];
extern const String strings[];
extern const std::size_t stringCount;

// "images/chat/bubble_out.svg" is the drawing "bubble_out" at ":/images/chat/bubble_out.svg"; its size is
// the one its root element states, empty when it states none. Sorted by name, as String by key.
struct Drawing {
    Text name; // in drawingNames
    Text path; // in drawingNames
    std::uint16_t width;
    std::uint16_t height;
};
extern const char16_t drawingNames[];
extern const Drawing drawings[];
extern const std::size_t drawingCount;

inline QStringView view(const char16_t* characters, Text text) {
    return QStringView(characters + text.offset, qsizetype(text.length));
}

} // namespace uikit::resourcetables
