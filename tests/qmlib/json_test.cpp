/*
 * Parses JSON texts into a QMDictionary and checks the tree under its root, where scalars become
 * string attributes of an entry and nested objects and arrays become child entries. Each parse
 * replaces the earlier content, and a failed one leaves the root empty.
 */
#include "qmlib/combaselib/json/qmdictionary.h"

#include <gtest/gtest.h>

TEST(Dictionary, ObjectsArraysAndScalars) {
    auto d = QMDictionary::create();
    ASSERT_TRUE(d->parse(QStringLiteral(R"({"response": {"statusCode": 200, "data": {"a": "x"}},
        "list": ["a", 5, "b"], "objs": [{"n": 1}, {"n": 2}], "t": true, "f": false, "z": null, "pi": 2.5})")));
    const QMDictionaryEntry* response = d->root.child("response");
    ASSERT_NE(response, nullptr);
    EXPECT_TRUE(response->isObject);
    EXPECT_EQ(response->attribute("statusCode"), QString("200"));
    ASSERT_NE(response->child("data"), nullptr);
    EXPECT_EQ(response->child("data")->attribute("a"), QString("x"));

    const QMDictionaryEntry* list = d->root.child("list");
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->isArray);
    // Text elements are keyed by their index in the array. The number 5 at index 1 gives no
    // attribute here, so the keys jump from 0 to 2.
    EXPECT_EQ(list->attributes, (QMap<QString, QString>{{"0", "a"}, {"2", "b"}}));

    const QMDictionaryEntry* objs = d->root.child("objs");
    ASSERT_NE(objs, nullptr);
    // An array of objects carries both flags, and its elements are unnamed children in array
    // order.
    EXPECT_TRUE(objs->isArray && objs->isObject);
    ASSERT_EQ(objs->children.size(), 2);
    EXPECT_EQ(objs->children.at(1)->attribute("n"), QString("2"));
    EXPECT_TRUE(objs->children.at(1)->name.isEmpty());

    EXPECT_EQ(d->root.attribute("t"), QString("1"));
    EXPECT_EQ(d->root.attribute("f"), QString("0"));
    // A JSON null leaves no attribute, not an empty one.
    EXPECT_FALSE(d->root.attributes.contains("z"));
    EXPECT_EQ(d->root.attribute("pi"), QString("2.5"));
    EXPECT_EQ(d->root.child("nothing"), nullptr);
}

TEST(Dictionary, ReparsingAndBadTextLeaveNothingBehind) {
    auto d = QMDictionary::create();
    ASSERT_TRUE(d->parse(QStringLiteral(R"({"a": "1", "o": {}})")));
    ASSERT_TRUE(d->parse(QStringLiteral(R"({"b": "2"})")));
    EXPECT_FALSE(d->root.attributes.contains("a"));
    EXPECT_EQ(d->root.child("o"), nullptr);
    // Valid JSON with an array or a string at the top is refused like broken text.
    for (const char* bad : {"{not json", "[1, 2]", "\"text\"", ""}) {
        EXPECT_FALSE(d->parse(QByteArray(bad))) << bad;
        EXPECT_TRUE(d->root.attributes.isEmpty() && d->root.children.isEmpty()) << bad;
    }
}
