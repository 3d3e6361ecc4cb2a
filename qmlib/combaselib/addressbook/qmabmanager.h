// The core's view of the address book: a person with phone numbers, two short hashes that tell whether
// a person's name or numbers changed, and the persistable list format of such records. The persons
// come from a back end that the app installs (on the desktop, a vCard file the user chose); without one
// the address book is empty. One thread at a time.
#pragma once

#include "qmlib/combaselib/streams/qmextdatastream.h"

#include <QList>
#include <QString>
#include <functional>
#include <memory>

class QMPhone : public QMExtDataStreamBase {
public:
    void serialize(QMExtDataStream& s) override;
    friend bool operator==(const QMPhone& a, const QMPhone& b) {
        return a.kind == b.kind && a.label == b.label && a.field1 == b.field1 && a.field2 == b.field2 &&
               a.field3 == b.field3 && a.number == b.number;
    }

    int kind = 0;   // 5 for numbers read from the address book
    QString label;  // the address book's raw label; "other" when it has none
    QString field1; // unused by this system's records
    QString field2;
    QString field3;
    QString number; // as the address book holds it
};

class QMABPerson : public QMExtDataStreamBase {
public:
    void serialize(QMExtDataStream& s) override;
    friend bool operator==(const QMABPerson& a, const QMABPerson& b) {
        return a.nameHash == b.nameHash && a.phonesHash == b.phonesHash && a.name == b.name &&
               a.phones == b.phones;
    }

    // First four bytes of the MD5 of the UTF-8 name, read big-endian.
    static unsigned int hashOfName(const QString& name);
    // The same over "label:number" of each phone, joined by ",".
    static unsigned int hashOfPhones(const QList<QMPhone>& phones);
    // A person with both hashes filled.
    static QMABPerson make(const QString& name, const QList<QMPhone>& phones);

    unsigned int nameHash = 0;
    unsigned int phonesHash = 0;
    QString name;
    QList<QMPhone> phones;
};

// A source of persons.
class QMABManagerPrivate {
public:
    virtual ~QMABManagerPrivate() = default;
    virtual QList<QMABPerson> persons() = 0;
};

class QMABManager {
public:
    using BackEndFactory = std::function<std::unique_ptr<QMABManagerPrivate>()>;
    // Installs the factory of the back end every new manager uses (empty: no address book).
    static void setBackEndFactory(BackEndFactory factory);

    QMABManager();
    virtual ~QMABManager();
    QMABManager(const QMABManager&) = delete;
    QMABManager& operator=(const QMABManager&) = delete;

    // Every person, in the address book's order; empty without a back end.
    QList<QMABPerson> persons();
    static void personsToByteArray(const QList<QMABPerson>& persons, QByteArray& out);

private:
    std::unique_ptr<QMABManagerPrivate> d;
};

// Reads persons from vCard text (FN, else N; every TEL with its TYPE as the label).
class QMVCardAddressBook : public QMABManagerPrivate {
public:
    explicit QMVCardAddressBook(QString path);
    QList<QMABPerson> persons() override;
    static QList<QMABPerson> parse(const QByteArray& vcardText);

private:
    QString path_;
};
