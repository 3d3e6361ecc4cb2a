/*
 * Walks an answer's JSON byte by byte, however it is cut into pieces, and copies it to kept_ while
 * tracking the open containers, the current string or scalar and the event being read. feed counts
 * the bytes and hands them to step, which finds the tokens and calls valueBegins and valueEnded
 * around each value. Those two mark where an element of response.data.events starts and ends, and
 * capture the few members that describe it. An event that outgrows its bound is cut from kept_,
 * parsed on without being copied, and recorded in leftOut_ when it ends.
 */
#include "mprotolib/vav/vavfetchfilter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <utility>

namespace MPL {

namespace {

constexpr size_t kMaxDepth = 256;
constexpr qsizetype kMaxKeyBytes = 64;       // one more is kept, so that a longer key matches none
constexpr qsizetype kMaxCapturedBytes = 256; // the same for a captured value

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool endsScalar(char c) {
    return isSpace(c) || c == '{' || c == '}' || c == '[' || c == ']' || c == ',' || c == ':' || c == '"';
}

// Keeps at most bound + 1 bytes, the extra one marking a cut: with 60 bytes held and a bound of
// 64, a run of 10 adds 5, and the size of 65 then tells that the text was longer.
void appendBounded(QByteArray& to, const char* data, qsizetype size, qsizetype bound) {
    const qsizetype room = bound + 1 - to.size();
    if (room > 0) {
        to.append(data, qMin(room, size));
    }
}

// A string's bytes as they stood between its quotes, decoded; one cut at the bound is taken as it is.
QString decodeString(const QByteArray& raw) {
    if (raw.size() <= kMaxCapturedBytes) {
        // The brackets give QJsonDocument a container to parse, and its parser resolves the
        // escapes. Text that was cut may end inside an escape, hence the size check first.
        const QJsonDocument doc = QJsonDocument::fromJson("[\"" + raw + "\"]");
        if (doc.isArray() && doc.array().size() == 1 && doc.array().first().isString()) {
            return doc.array().first().toString();
        }
    }
    return QString::fromUtf8(raw.left(kMaxCapturedBytes));
}

} // namespace

VAVFetchFilter::VAVFetchFilter(Bounds bounds) : bounds_(bounds) {}

bool VAVFetchFilter::isMessageType(const QString& type) {
    return type == QLatin1String("im") || type == QLatin1String("offlineIM");
}

void VAVFetchFilter::put(char c) {
    if (!skipping_) {
        kept_.append(c);
    }
}

void VAVFetchFilter::put(const char* data, qsizetype size) {
    if (!skipping_) {
        kept_.append(data, size);
    }
}

// An event being skipped is deducted by its bytes so far, because leftOutBytes_ takes them only
// when it ends. White space counts here although it is not kept.
bool VAVFetchFilter::overCap() const {
    const qint64 skippedNow = inEvent_ && skipping_ ? eventBytes_ : 0;
    return consumed_ - leftOutBytes_ - skippedNow > bounds_.keptBytes;
}

void VAVFetchFilter::checkEventBound() {
    if (!inEvent_ || skipping_) {
        return;
    }
    // Before its type is known an event is held up to the larger bound, since a list may be larger
    // than any message may.
    if (eventBytes_ > bounds_.eventBytes ||
        (eventBytes_ > bounds_.messageBytes && typeKnown_ && isMessageType(event_.type))) {
        leaveOutEvent();
    }
}

// eventStart_ lies before the comma that valueBegins may have put, so the cut takes the separator
// too. Parsing goes on, since the event's end must still be found.
void VAVFetchFilter::leaveOutEvent() {
    kept_.truncate(eventStart_);
    skipping_ = true;
}

// Must run before the value's first byte is put and before a container's frame is pushed: a stack
// as deep as eventsDepth_ then means a direct element of the events array.
void VAVFetchFilter::valueBegins(char first) {
    const bool container = first == '{' || first == '[';
    if (eventsDepth_ != 0 && stack_.size() == eventsDepth_ && !inEvent_) {
        inEvent_ = true;
        skipping_ = false;
        // feed counted this byte before inEvent_ was set, so the event's own count starts with it.
        eventBytes_ = 1;
        event_ = LeftOut();
        typeKnown_ = false;
        eventStart_ = kept_.size();
        if (eventsKept_ > 0) {
            kept_.append(',');
        }
    }
    capture_ = Capture::None;
    if (!inEvent_ || container) {
        return;
    }
    captured_.clear();
    captureIsString_ = first == '"';
    // The events array is the fourth open container, so d is 4: an event's own members are read at
    // depth 5, and eventData.source.yavId at depth 7, with its three keys in frames 4, 5 and 6.
    const size_t d = eventsDepth_;
    if (stack_.size() == d + 1) {
        const QByteArray& key = stack_.back().key;
        if (key == "type") {
            capture_ = Capture::Type;
        } else if (key == "seqNum") {
            capture_ = Capture::Seq;
        }
    } else if (stack_.size() == d + 3 && stack_[d].key == "eventData" && stack_[d + 1].key == "source" &&
               stack_[d + 2].key == "yavId") {
        capture_ = Capture::From;
    }
}

// A container's frame is popped before this call, so the stack is back at the depth where the
// value began.
void VAVFetchFilter::valueEnded() {
    switch (std::exchange(capture_, Capture::None)) {
    case Capture::Type:
        event_.type = captureIsString_ ? decodeString(captured_) : QString::fromUtf8(captured_);
        typeKnown_ = true;
        break;
    case Capture::Seq:
        event_.seq = captureIsString_ ? 0 : captured_.toLongLong();
        break;
    case Capture::From:
        event_.from = captureIsString_ ? decodeString(captured_) : QString();
        break;
    case Capture::None:
        break;
    }
    if (!inEvent_ || stack_.size() != eventsDepth_) {
        return;
    }
    // The event is whole: a message (or an event of no type) over its bound goes even when it came in
    // under the larger bound of events whose type is not known yet.
    if (!skipping_ && eventBytes_ > bounds_.messageBytes && (!typeKnown_ || isMessageType(event_.type))) {
        leaveOutEvent();
    }
    if (skipping_) {
        event_.bytes = eventBytes_;
        leftOutBytes_ += eventBytes_;
        leftOut_.append(event_);
    } else {
        ++eventsKept_;
    }
    inEvent_ = false;
    skipping_ = false;
}

void VAVFetchFilter::takeStringBytes(const char* data, qsizetype size) {
    if (stringIsKey_) {
        appendBounded(stack_.back().key, data, size, kMaxKeyBytes);
    } else if (capture_ != Capture::None) {
        appendBounded(captured_, data, size, kMaxCapturedBytes);
    }
}

void VAVFetchFilter::step(char c) {
    if (inString_) {
        put(c);
        if (escaped_) {
            // The byte after a backslash cannot end the string. Both bytes are captured raw, for
            // decodeString to resolve.
            escaped_ = false;
            takeStringBytes(&c, 1);
        } else if (c == '\\') {
            escaped_ = true;
            takeStringBytes(&c, 1);
        } else if (c != '"') {
            takeStringBytes(&c, 1);
        } else {
            inString_ = false;
            if (!std::exchange(stringIsKey_, false)) {
                valueEnded();
            }
        }
        return;
    }
    if (inScalar_) {
        if (!endsScalar(c)) {
            put(c);
            if (capture_ != Capture::None) {
                appendBounded(captured_, &c, 1, kMaxCapturedBytes);
            }
            return;
        }
        // A number or word has no closing byte of its own, so the byte that ends it goes on to be
        // handled as a token: in 12} the brace first ends the 12 and then closes the object.
        inScalar_ = false;
        valueEnded();
    }
    if (isSpace(c)) {
        return;
    }
    switch (c) {
    case '{':
    case '[': {
        valueBegins(c);
        put(c);
        if (stack_.size() >= kMaxDepth) {
            fail();
            return;
        }
        const bool events = c == '[' && !eventsSeen_ && stack_.size() == 3 && stack_[0].object &&
                            stack_[0].key == "response" && stack_[1].object && stack_[1].key == "data" &&
                            stack_[2].object && stack_[2].key == "events";
        stack_.push_back(Frame{c == '{', true, {}});
        if (events) {
            eventsSeen_ = true;
            eventsDepth_ = stack_.size();
        }
        return;
    }
    case '}':
    case ']':
        if (stack_.empty() || stack_.back().object != (c == '}')) {
            fail();
            return;
        }
        put(c);
        if (stack_.size() == eventsDepth_) {
            eventsDepth_ = 0; // the events are over; a later array of that name is no answer's
        }
        stack_.pop_back();
        valueEnded();
        return;
    case '"':
        if (!stack_.empty() && stack_.back().object && stack_.back().expectKey) {
            stringIsKey_ = true;
            stack_.back().key.clear();
        } else {
            valueBegins(c);
        }
        inString_ = true;
        put(c);
        return;
    case ':':
        put(c);
        if (!stack_.empty() && stack_.back().object) {
            stack_.back().expectKey = false;
        }
        return;
    case ',':
        // Between events the comma is put by the event that follows a kept one.
        if (stack_.size() == eventsDepth_) {
            return;
        }
        put(c);
        if (!stack_.empty() && stack_.back().object) {
            stack_.back().expectKey = true;
        }
        return;
    default:
        valueBegins(c);
        inScalar_ = true;
        put(c);
        if (capture_ != Capture::None) {
            appendBounded(captured_, &c, 1, kMaxCapturedBytes);
        }
        return;
    }
}

// True says only that no bound or nesting rule has been broken so far, not that the answer is
// complete.
bool VAVFetchFilter::feed(const char* data, qsizetype size) {
    qsizetype i = 0;
    while (!failed_ && i < size) {
        if (inString_ && !escaped_) {
            // The bulk of a huge event is one string: its plain bytes pass in runs.
            qsizetype j = i;
            while (j < size && data[j] != '"' && data[j] != '\\') {
                ++j;
            }
            if (j > i) {
                const qsizetype run = j - i;
                consumed_ += run;
                if (inEvent_) {
                    eventBytes_ += run;
                }
                put(data + i, run);
                takeStringBytes(data + i, run);
                i = j;
                checkEventBound();
                if (overCap()) {
                    fail();
                }
                continue;
            }
        }
        const char c = data[i++];
        ++consumed_;
        if (inEvent_) {
            ++eventBytes_;
        }
        step(c);
        checkEventBound();
        if (overCap()) {
            fail();
        }
    }
    return !failed_;
}

} // namespace MPL
