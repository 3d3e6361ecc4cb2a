/*
 * Checks how vCard text becomes persons with labelled phones and hashes, that a list of persons
 * survives being turned into bytes and back, and that QMABManager takes its persons from a
 * replaceable back end.
 */
#include "qmlib/combaselib/addressbook/qmabmanager.h"
#include "qmlib/combaselib/system/qmhash.h"

#include <gtest/gtest.h>

TEST(AddressBook, HashesAndLabels) {
    // The cards differ on purpose: the first ends its lines with CRLF and has FN, the second uses
    // bare LF and has N alone, from which "John Smith" is built.
    const QByteArray vcard = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Анна Петрова\r\nTEL;TYPE=CELL:+7 900 1\r\n"
                             "TEL:+7 900 2\r\nEND:VCARD\r\nBEGIN:VCARD\nN:Smith;John;;;\nEND:VCARD\n";
    const QList<QMABPerson> persons = QMVCardAddressBook::parse(vcard);
    ASSERT_EQ(persons.size(), 2);
    const QMABPerson& anna = persons.at(0);
    EXPECT_EQ(anna.name, QStringLiteral("Анна Петрова"));
    ASSERT_EQ(anna.phones.size(), 2);
    EXPECT_EQ(anna.phones.at(0).label, QString("cell"));
    EXPECT_EQ(anna.phones.at(1).label, QString("other"));
    EXPECT_EQ(anna.phones.at(1).kind, 5);
    // A hash is the first 8 hex digits of an MD5 read as one 32-bit number.
    EXPECT_EQ(anna.nameHash, qmMd5Hex(anna.name.toUtf8()).left(8).toUInt(nullptr, 16));
    EXPECT_EQ(anna.phonesHash, qmMd5Hex("cell:+7 900 1,other:+7 900 2").left(8).toUInt(nullptr, 16));
    EXPECT_EQ(persons.at(1).name, QString("John Smith"));
    EXPECT_EQ(persons.at(1).phonesHash, qmMd5Hex("").left(8).toUInt(nullptr, 16));

    QMPhone a;
    a.label = "a";
    a.number = "1";
    QMPhone b;
    b.label = "b";
    b.number = "2";
    EXPECT_EQ(QMABPerson::hashOfPhones({a, b}), qmMd5Hex("a:1,b:2").left(8).toUInt(nullptr, 16));
}

TEST(AddressBook, PersonListsRoundTrip) {
    QMPhone p;
    p.kind = 5;
    p.label = "home";
    p.number = "123";
    const QList<QMABPerson> persons{QMABPerson::make("A", {p}), QMABPerson::make("B", {})};
    QByteArray bytes;
    QMABManager::personsToByteArray(persons, bytes);
    EXPECT_EQ(tlistFromByteArray<QMABPerson>(bytes), persons);

    QMABManager none;
    EXPECT_TRUE(none.persons().isEmpty());
    QMABManager::setBackEndFactory([] {
        struct Fixed : QMABManagerPrivate {
            QList<QMABPerson> persons() override { return {QMABPerson::make("C", {})}; }
        };
        return std::make_unique<Fixed>();
    });
    EXPECT_EQ(QMABManager().persons().size(), 1);
    // The factory is static, so it is taken back for the tests that follow.
    QMABManager::setBackEndFactory(nullptr);
}
