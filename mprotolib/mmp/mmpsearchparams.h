// The parameters of a KVIM member search, as the search screens fill them and the session sends them.
// A value.
#pragma once

#include <QByteArray>
#include <QString>

namespace MPL {

enum class MMPSearchSex : int { Any = 0, Male = 1, Female = 2 };
enum class MMPZodiacSigns : int { Any = 0 };

struct MMPSearchParams {
    QString address;
    QString nickname;
    QString firstName;
    QString lastName;
    MMPSearchSex sex = MMPSearchSex::Any;
    int countryId = -1;
    int cityId = -1;
    int extra1 = -1; // not sent
    int extra2 = -1; // not sent
    int zodiac = 0;  // 0 any
    int ageFrom = -1;
    int ageTo = -1;
    bool onlineOnly = false;
    bool secondFlag = false; // sent as key 17

    QByteArray toBytes() const;
    bool fromBytes(const QByteArray& bytes);
};

} // namespace MPL
