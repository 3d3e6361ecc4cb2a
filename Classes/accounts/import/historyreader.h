// Reads a contact's history file of the previous version (an XML property list holding a dictionary whose
// "history" is an array of entries) a few entries at a time, so that a long history is imported in pieces
// however large its file is: a user who chatted with one contact for years has a file of tens or hundreds
// of megabytes, which a whole-file parse would hold in memory several times over. Each entry is one
// dictionary of values (texts, numbers, dates, booleans, data, nested dictionaries and arrays), read within
// bounds of its own. Not thread-affine: one reader is used by one thread at a time.
#pragma once

#include <QVariantList>
#include <memory>

class QIODevice;

namespace accounts {

class HistoryReader {
public:
    // Deepest nesting of values inside an entry, and the most characters one entry's texts and data may
    // hold together: the old app's messages were short texts, and a planted entry past this is no message.
    static constexpr int kMaxEntryDepth = 16;
    static constexpr qint64 kMaxEntryCharacters = 1 << 20;

    enum class Status {
        Reading,  // more entries may follow
        Finished, // the history array ended (or there is none: a list that is no history reads as empty)
        Damaged,  // the bytes are no property list, or an entry goes past its bounds: nothing more is read
    };

    // Reads from `device`, which stays the caller's and must outlive the reader.
    explicit HistoryReader(QIODevice* device);
    ~HistoryReader();
    HistoryReader(const HistoryReader&) = delete;
    HistoryReader& operator=(const HistoryReader&) = delete;

    // The next entries, at most `count` of them, in the file's order (the oldest first); an element that
    // is no dictionary is skipped. Empty once the status is no longer Reading.
    QVariantList next(int count);
    Status status() const;
    // For the log: why a damaged file is damaged (the XML reader's words, or the bound it went past).
    QString errorString() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace accounts
