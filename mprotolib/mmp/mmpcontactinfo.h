// The user card of one KVIM user as the directory service returns it (names, sex, birthday, place,
// address, phone, status texts). The directory reader fills pooled records; a receiver that keeps a
// card copies it. Conference member cards are stored serialized, without the status texts.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>

namespace MPL {

class MMPContactInfo {
public:
    QString firstName;
    QString lastName;
    int sex = -1;
    QString birthday;
    QString location;
    int zodiac = -1;
    int birthYear = -1;
    int birthMonth = -1;
    int birthDay = -1;
    int cityId = -1;
    int countryId = -1;
    QString username;
    QString domain;
    QString nickname;
    QString geolocation;
    QString email;
    QString phone;
    // Not stored.
    QString status;
    QString statusUri;
    QString statusTitle;
    QString statusDesc;
    // When the record was stored as a conference member card; 0 never.
    std::uint32_t cardTime = 0;

    void reset() { *this = MMPContactInfo(); }

    // The name to show: "first last", else either of them, else the nickname, else the address.
    QString friendlyNickname() const;

    // The stored form: every field above except the four status texts.
    QByteArray toBytes() const;
    // Reads a stored form into this record; the status texts stay as they are. False when unreadable.
    bool fromBytes(const QByteArray& bytes);
};

} // namespace MPL
