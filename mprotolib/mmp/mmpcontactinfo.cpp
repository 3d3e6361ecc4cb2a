/*
 * Builds a display name for a contact card and turns the card into bytes and back. Both directions
 * go through one field list, run with a writing or a reading adapter, so the stored order cannot
 * differ between them.
 */
#include "mprotolib/mmp/mmpcontactinfo.h"

#include <QDataStream>
#include <QIODevice>

namespace MPL {

QString MMPContactInfo::friendlyNickname() const {
    QString name = firstName;
    if (!name.isEmpty() && !lastName.isEmpty())
        name += QLatin1Char(' ') + lastName;
    else if (name.isEmpty() && !lastName.isEmpty())
        name = lastName;
    if (name.isEmpty())
        name = nickname;
    if (name.isEmpty())
        name = email;
    return name;
}

namespace {

template <typename Stream, typename Info>
void fields(Stream& s, Info& i) {
    // The stored form has no tags or lengths per card: a field is known by its place alone.
    // Inserting, removing or reordering one here makes cards stored earlier unreadable or shifts
    // their values.
    s& i.firstName& i.lastName& i.sex& i.birthday& i.location& i.zodiac& i.birthYear& i.birthMonth& i
        .birthDay& i.cityId& i.countryId& i.username& i.domain& i.nickname& i.geolocation& i.email& i.phone& i
        .cardTime;
}

struct Writer {
    QDataStream& out;
    template <typename T>
    Writer& operator&(const T& v) {
        out << v;
        return *this;
    }
};

struct Reader {
    QDataStream& in;
    template <typename T>
    Reader& operator&(T& v) {
        in >> v;
        return *this;
    }
};

} // namespace

QByteArray MMPContactInfo::toBytes() const {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_4_8);
    Writer w{out};
    fields(w, *this);
    return bytes;
}

bool MMPContactInfo::fromBytes(const QByteArray& bytes) {
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_4_8);
    // Reading goes into a copy, so a failure halfway leaves this record unchanged and the status
    // texts, which the list above omits, survive a success.
    MMPContactInfo read = *this;
    Reader r{in};
    fields(r, read);
    if (in.status() != QDataStream::Ok)
        return false;
    *this = read;
    return true;
}

} // namespace MPL
