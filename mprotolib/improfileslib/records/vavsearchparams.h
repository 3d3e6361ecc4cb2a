// Criteria of a UVO member-directory search, handed by the account object (main thread) to the UVO
// profile (which works on "mpl") as a copy. A value; never stored.
#pragma once

#include "qmlib/qm/qmtypes.h"

namespace MPL {

// UVO member-directory criteria. Never stored.
struct VAVSearchParams {
    QMString keyword; // when not empty, the only criterion
    bool authRequired = false;
    QMString email;
    QMString firstName;
    QMString lastName;
    QMString friendlyName;
    QMString city;
    bool online = false;
    qint32 gender = 0; // 0 any, 1 male, other female
    bool photo = false;
    qint32 ageFrom = 0;
    qint32 ageTo = 0;

    // The "age" criterion ("from-to", smaller first, an ageTo of 0 counting as 99); empty when both are 0.
    QMString ageRange() const;
    // "male", "female" or empty for any.
    QMString genderText() const;
};

} // namespace MPL
