// The fetch filter: an answer passes whole, in any pieces, except the events over their bounds, which
// are told by type, number and sender; its bounds fail an answer that no server could mean.
#include "mprotolib/vav/vavfetchfilter.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

using MPL::VAVFetchFilter;

namespace {

constexpr VAVFetchFilter::Bounds kBounds{100, 400, 4000};

QByteArray answer(const QByteArray& events) {
    return R"({ "response": { "statusCode": 200, "data": { "events": [ )" + events +
           R"( ], "fetchBaseURL": "http://h/yav/fetchEvents?seqNum=9", "ts": 1 } } })";
}

// An im event as the loopback server writes it (members in key order: its data comes first).
QByteArray im(int seq, const QByteArray& from, const QByteArray& text) {
    return R"({"eventData": {"message": ")" + text + R"(", "source": {"yavId": ")" + from +
           R"("}}, "seqNum": )" + QByteArray::number(seq) + R"(, "type": "im"})";
}

QByteArray event(const QByteArray& type, int seq, const QByteArray& text) {
    return R"({"type": ")" + type + R"(", "seqNum": )" + QByteArray::number(seq) +
           R"(, "eventData": {"text": ")" + text + R"("}})";
}

QByteArray big(int size) {
    // A text with every character that a tokenizer must not take for structure.
    QByteArray text;
    while (text.size() < size) {
        text += R"(ab{c}[d],e:f \"g\\ )";
    }
    return text;
}

struct Filtered {
    bool ok = false;
    QByteArray kept;
    QList<VAVFetchFilter::LeftOut> leftOut;
};

Filtered run(const QByteArray& input, qsizetype piece, VAVFetchFilter::Bounds bounds = kBounds) {
    VAVFetchFilter filter(bounds);
    Filtered r;
    r.ok = true;
    for (qsizetype i = 0; i < input.size() && r.ok; i += piece) {
        r.ok = filter.feed(input.constData() + i, qMin(piece, input.size() - i));
    }
    r.kept = filter.takeKept();
    r.leftOut = filter.leftOut();
    return r;
}

QJsonDocument json(const QByteArray& bytes) {
    QJsonParseError error{};
    QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError)
        << error.errorString().toStdString() << ": " << bytes.left(200).toStdString();
    return doc;
}

struct Case {
    const char* name;
    QByteArray events;     // the answer's events
    QByteArray keptEvents; // what must be left of them
    QStringList leftOut;   // "type seq from bytes>bound" of each event left out
};

} // namespace

TEST(VavFetchFilter, KeepsTheAnswerWithoutTheEventsOverTheirBounds) {
    const QByteArray small1 = im(1, "bob", "hi");
    const QByteArray small2 = event("presence", 3, "x");
    const QByteArray poison = im(2, "mallory", big(150));
    const QList<Case> cases = {
        {"nothing over", small1 + "," + small2, small1 + "," + small2, {}},
        {"a message first", poison + "," + small1 + "," + small2, small1 + "," + small2, {"im 2 mallory"}},
        {"a message between", small1 + "," + poison + "," + small2, small1 + "," + small2, {"im 2 mallory"}},
        {"a message last", small1 + "," + small2 + "," + poison, small1 + "," + small2, {"im 2 mallory"}},
        {"only a message", poison, "", {"im 2 mallory"}},
        {"two messages", poison + "," + poison, "", {"im 2 mallory", "im 2 mallory"}},
        {"an offline message, its type first",
         small1 + "," + event("offlineIM", 4, big(150)),
         small1,
         {"offlineIM 4 "}},
        {"a list under the larger bound",
         event("buddylist", 5, big(300)),
         event("buddylist", 5, big(300)),
         {}},
        {"a list over it", small1 + "," + event("buddylist", 5, big(500)), small1, {"buddylist 5 "}},
        {"an event of no type", R"({"seqNum": 6, "eventData": ")" + big(150) + R"("})", "", {" 6 "}},
        {"a huge string that is no event", R"("x)" + big(150) + R"(")", "", {" 0 "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray input = answer(c.events);
        const QJsonDocument expected = json(answer(c.keptEvents));
        for (const qsizetype piece : {qsizetype(1), qsizetype(7), input.size()}) {
            SCOPED_TRACE(piece);
            const Filtered r = run(input, piece);
            ASSERT_TRUE(r.ok);
            EXPECT_EQ(json(r.kept), expected);
            QStringList told;
            for (const VAVFetchFilter::LeftOut& out : r.leftOut) {
                told.append(QStringLiteral("%1 %2 %3").arg(out.type).arg(out.seq).arg(out.from));
                EXPECT_GT(out.bytes, kBounds.messageBytes);
            }
            EXPECT_EQ(told, c.leftOut);
        }
    }
}

TEST(VavFetchFilter, LeavesArraysOfOtherPlacesAlone) {
    // Only the answer's own events are filtered: a long text elsewhere is the parser's to judge.
    const QByteArray input = R"({"response": {"statusCode": 200, "data": {"other": {"events": [")" +
                             big(150) + R"("]}, "events": []}}, "events": [")" + big(150) + R"("]})";
    const Filtered r = run(input, 5);
    ASSERT_TRUE(r.ok);
    EXPECT_TRUE(r.leftOut.isEmpty());
    EXPECT_EQ(json(r.kept), json(input));
}

TEST(VavFetchFilter, FailsAnAnswerPastItsBounds) {
    // The kept part past its cap, white space included; what is left out does not count.
    EXPECT_FALSE(run(answer(im(1, "bob", "hi")) + QByteArray(4000, ' '), 100).ok);
    EXPECT_FALSE(run(answer(event("buddylist", 1, big(300)) + "," + event("buddylist", 2, big(300)) + "," +
                            event("buddylist", 3, big(300))),
                     100, {100, 400, 1000})
                     .ok);
    Filtered many =
        run(answer(im(1, "a", big(3000)) + "," + im(2, "b", big(3000)) + "," + im(3, "c", "hi")), 64);
    EXPECT_TRUE(many.ok);
    EXPECT_EQ(many.leftOut.size(), 2);
    EXPECT_EQ(json(many.kept), json(answer(im(3, "c", "hi"))));
    // Nesting that does not close as it opened, or runs too deep.
    EXPECT_FALSE(run(R"({"response": [}})", 1).ok);
    EXPECT_FALSE(run("]", 1).ok);
    EXPECT_FALSE(run(QByteArray(300, '['), 1).ok);
    // A failed filter takes nothing more.
    VAVFetchFilter filter(kBounds);
    EXPECT_FALSE(filter.feed("}", 1));
    EXPECT_FALSE(filter.feed("{}", 2));
    EXPECT_TRUE(filter.failed());
}
