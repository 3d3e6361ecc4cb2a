/*
 * Checks the byte layout and the reading rules of the object streams, using small structs that
 * form class hierarchies. One serialize method both writes and reads a struct, so the order of its
 * field calls is the stored format. Each struct names its direct base in a level object, and the
 * expected bytes show the base's block before the struct's own, each block with a four-byte length
 * in front. The last tests turn to lists, which begin with a count.
 */
#include "qmlib/combaselib/addressbook/qmabmanager.h"
#include "qmlib/combaselib/streams/qmextdatastream.h"

#include <gtest/gtest.h>

namespace {

struct Root : QMExtDataStreamBase {
    int a = 0;
    QString s;
    void serialize(QMExtDataStream& st) override {
        // The level object must exist before the first field call, because the fields go through
        // its stream and not through st. The base named here adds no bytes of its own to the
        // output.
        QMExtDataStreamSerializer<QMExtDataStreamBase> level(st, this);
        level.stream().serialize(a);
        level.stream().serialize(s);
    }
};

// A newer class level with one more field than an older reader knows.
struct ChildV2 : Root {
    unsigned int b = 0;
    bool extra = false;
    QDate day;
    void serialize(QMExtDataStream& st) override {
        QMExtDataStreamSerializer<Root> level(st, this);
        level.stream().serialize(b);
        level.stream().serialize(extra);
        level.stream().serialize(day);
    }
};
// Shares its first field with ChildV2 and stops there, so a block written by ChildV2 leaves five
// bytes unread here: one for extra and four for day.
struct ChildV1 : Root {
    unsigned int b = 0;
    void serialize(QMExtDataStream& st) override {
        QMExtDataStreamSerializer<Root> level(st, this);
        level.stream().serialize(b);
    }
};
struct Outer : QMExtDataStreamBase {
    ChildV1 inner;
    double d = 0;
    void serialize(QMExtDataStream& st) override {
        QMExtDataStreamSerializer<QMExtDataStreamBase> level(st, this);
        level.stream().serialize(inner);
        level.stream().serialize(d);
    }
};

// A class level with no fields of its own, beside an embedded object and a null string.
struct Bare : Root {
    // The level object alone carries Root's fields through the stream. An empty body would lose a
    // and s.
    void serialize(QMExtDataStream& st) override { QMExtDataStreamSerializer<Root> level(st, this); }
};
struct Holder : QMExtDataStreamBase {
    Bare bare;
    ChildV1 child;
    QString none;
    void serialize(QMExtDataStream& st) override {
        QMExtDataStreamSerializer<QMExtDataStreamBase> level(st, this);
        level.stream().serialize(bare);
        level.stream().serialize(none);
        level.stream().serialize(child);
    }
};

} // namespace

TEST(Serialization, EachClassLevelIsItsOwnByteArray) {
    ChildV2 v2;
    v2.a = 5;
    v2.s = QStringLiteral("я");
    v2.b = 9;
    v2.extra = true;
    v2.day = QDate(2026, 1, 1);
    // The ten bytes at Root level are 4 for a, 4 for the string's length and 2 for its single
    // UTF-16 unit. The nine at the child level are 4 + 1 + 4. No length stands in front of the
    // object as a whole.
    const QByteArray bytes = objectToByteArray(v2);
    // Root level: int + string "я" (UTF-16 BE); child level: uint + bool + Julian day.
    EXPECT_EQ(bytes.toHex(), QByteArray("0000000a"
                                        "00000005"
                                        "00000002044f"
                                        "00000009"
                                        "00000009"
                                        "01"
                                        "00258d72"));
    ChildV1 v1;
    ASSERT_TRUE(objectFromByteArray(v1, bytes));
    EXPECT_EQ(v1.a, 5);
    EXPECT_EQ(v1.s, QStringLiteral("я"));
    EXPECT_EQ(v1.b, 9u);

    // An older file read by the newer class: the missing fields read as zero.
    ChildV2 fresh;
    // The child block now holds just the four bytes of b, so extra and day run out of data. The
    // checks look at the field values, not at the returned result.
    objectFromByteArray(fresh, objectToByteArray(v1));
    EXPECT_EQ(fresh.b, 9u);
    EXPECT_FALSE(fresh.extra);
    EXPECT_FALSE(fresh.day.isValid());

    ChildV2 blank;
    objectFromByteArray(blank, QByteArray());
    EXPECT_EQ(blank.a, 0);
    EXPECT_TRUE(blank.s.isEmpty());
}

TEST(Serialization, EmptyLevelsNullStringsAndEmbeddedObjectsKeepTheirBytes) {
    Holder h;
    h.bare.a = 1;
    h.child.a = 2;
    h.child.s = QStringLiteral("b");
    h.child.b = 3;
    // An embedded object has a length around all its levels, unlike the outermost one. bare takes
    // 4 + 16 bytes (Root's block of 4 + 8, then ffffffff), none takes 4, and child takes 4 + 22 (4
    // + 10, then 4 + 4). That makes 50, or 0x32.
    const QByteArray bytes = objectToByteArray(h);
    // A level that wrote nothing is a null byte array, as is the null string.
    EXPECT_EQ(bytes.toHex(), QByteArray("00000032"
                                        "00000010"
                                        "00000008"
                                        "00000001"
                                        "ffffffff"
                                        "ffffffff"
                                        "ffffffff"
                                        "00000016"
                                        "0000000a"
                                        "00000002"
                                        "000000020062"
                                        "00000004"
                                        "00000003"));
    Holder back;
    ASSERT_TRUE(objectFromByteArray(back, bytes));
    EXPECT_EQ(back.bare.a, 1);
    // Tested with isNull because a null string must not come back as a merely empty one.
    EXPECT_TRUE(back.none.isNull());
    EXPECT_EQ(back.child.s, QStringLiteral("b"));
    EXPECT_EQ(back.child.b, 3u);
}

TEST(Serialization, EmbeddedObjectsAndDoublesRoundTrip) {
    Outer o;
    o.inner.a = -3;
    o.inner.b = 4;
    // 2.5 has an exact binary form, so plain equality works below. As d follows inner, it also
    // shows that reading the embedded object consumed exactly its own bytes.
    o.d = 2.5;
    Outer back;
    ASSERT_TRUE(objectFromByteArray(back, objectToByteArray(o)));
    EXPECT_EQ(back.inner.a, -3);
    EXPECT_EQ(back.inner.b, 4u);
    EXPECT_EQ(back.d, 2.5);
}

TEST(Serialization, ValueListsStopAtTheirCountOrTheirData) {
    QMPhone p1;
    p1.kind = 5;
    p1.number = "1";
    QMPhone p2 = p1;
    p2.number = "2";
    const QByteArray two = tlistToByteArray(QList<QMPhone>{p1, p2});
    EXPECT_EQ(two.left(4).toHex(), QByteArray("00000002"));
    EXPECT_EQ(tlistFromByteArray<QMPhone>(two), (QList<QMPhone>{p1, p2}));

    QByteArray promisesThree = two;
    // The count is big-endian, so index 3 is its lowest byte: 2 becomes 3 while the data still
    // holds two phones.
    promisesThree[3] = 3;
    EXPECT_EQ(tlistFromByteArray<QMPhone>(promisesThree).size(), 2);
    QByteArray negative = two;
    // The count becomes 0xff000002, which is negative as a signed 32-bit number. The list must
    // then be empty although two phones follow.
    negative[0] = char(0xff);
    EXPECT_TRUE(tlistFromByteArray<QMPhone>(negative).isEmpty());
    EXPECT_TRUE(tlistFromByteArray<QMPhone>(QByteArray::fromHex("00000000ffff")).isEmpty());
}

TEST(Serialization, PointerListsStopWhenTheFactoryGivesNothing) {
    Root r1;
    r1.a = 1;
    Root r2;
    r2.a = 2;
    const QByteArray bytes = tplistToByteArray(QList<Root*>{&r1, &r2});
    int made = 0;
    // The first factory call gives a Root and the second gives nullptr, which ends the list
    // although the bytes hold two objects. The caller owns what the factory made, hence the
    // qDeleteAll below.
    QList<Root*> back =
        tplistFromByteArray<Root>(bytes, [&]() -> Root* { return made++ < 1 ? new Root : nullptr; });
    ASSERT_EQ(back.size(), 1);
    EXPECT_EQ(back.first()->a, 1);
    qDeleteAll(back);
}
