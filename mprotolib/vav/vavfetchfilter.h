// Reads an event fetch's answer as it arrives and keeps it without the events that are over their
// bound, so that one huge event neither fails its whole answer (again at every fetch, since the server
// repeats what was not acknowledged) nor is ever held in memory: its bytes pass by and only its type,
// number and sender are kept, to say what was left out. What is kept is the same answer without those
// events and without the white space between tokens, ready for parseReply. Any thread, one answer each.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <vector>

namespace MPL {

class VAVFetchFilter {
public:
    struct Bounds {
        // An "im" or "offlineIM" event, and an event without a type (which no answer may keep).
        qint64 messageBytes = 8LL << 20;
        // Any other event.
        qint64 eventBytes = 32LL << 20;
        // The answer without the events left out; past it the answer fails.
        qint64 keptBytes = 64LL << 20;
    };
    struct LeftOut {
        QString type; // empty when the event named none (or not before the filter gave up on it)
        qint64 seq = 0;
        QString from; // "eventData.source.yavId", when the event had one
        qint64 bytes = 0;
    };

    explicit VAVFetchFilter(Bounds bounds);

    // Takes the next piece of the answer; false once the answer cannot be one within the bounds (its
    // kept part past keptBytes, or nesting that does not close as it opened, or deeper than 256), and
    // then for every later piece.
    bool feed(const char* data, qsizetype size);
    bool feed(const QByteArray& piece) { return feed(piece.constData(), piece.size()); }
    bool failed() const { return failed_; }

    QByteArray takeKept() { return std::move(kept_); }
    const QList<LeftOut>& leftOut() const { return leftOut_; }
    static bool isMessageType(const QString& type);

private:
    struct Frame {
        bool object = false;
        bool expectKey = true; // an object's next string is a key
        QByteArray key;        // the key whose value comes or is being read (at most 64 bytes kept)
    };
    enum class Capture { None, Type, Seq, From };

    void fail() { failed_ = true; }
    void put(char c);
    void put(const char* data, qsizetype size);
    void step(char c);
    void takeStringBytes(const char* data, qsizetype size);
    void valueBegins(char first);
    void valueEnded();
    void checkEventBound();
    void leaveOutEvent();
    bool overCap() const;

    Bounds bounds_;
    bool failed_ = false;
    QByteArray kept_;
    QList<LeftOut> leftOut_;
    std::vector<Frame> stack_;

    bool inString_ = false;
    bool stringIsKey_ = false;
    bool escaped_ = false;
    bool inScalar_ = false;

    qint64 consumed_ = 0;
    qint64 leftOutBytes_ = 0;

    // The "events" array: the nesting depth of its elements (0 outside it), and the event being read.
    size_t eventsDepth_ = 0;
    bool eventsSeen_ = false;
    int eventsKept_ = 0;
    bool inEvent_ = false;
    bool skipping_ = false;
    qsizetype eventStart_ = 0;
    qint64 eventBytes_ = 0;
    LeftOut event_;
    bool typeKnown_ = false;
    Capture capture_ = Capture::None;
    bool captureIsString_ = false;
    QByteArray captured_;
};

} // namespace MPL
