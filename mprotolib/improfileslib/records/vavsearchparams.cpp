/*
 * Turns the numeric search criteria into text, with an empty string for a criterion not set.
 */
#include "mprotolib/improfileslib/records/vavsearchparams.h"

QMString MPL::VAVSearchParams::ageRange() const {
    if (ageFrom == 0 && ageTo == 0)
        return {};
    // From 30 to 0 gives "30-99"; 40 to 20 gives "20-40".
    const int to = ageTo == 0 ? 99 : ageTo;
    return QStringLiteral("%1-%2").arg(qMin(ageFrom, to)).arg(qMax(ageFrom, to));
}

QMString MPL::VAVSearchParams::genderText() const {
    if (gender == 0)
        return {};
    return gender == 1 ? QStringLiteral("male") : QStringLiteral("female");
}
