// Small text helpers of the KVIM commands and readers: phone lists joined by commas and addresses split
// at their "@". Pure functions.
#pragma once

#include <QString>

namespace MPL {

// Splits into up to three parts at commas; a comma in the first place is not a separator. Outputs for
// parts that do not exist are left as they are; text after a third comma is dropped.
void splitAtCommas(const QString& text, QString& part1, QString& part2, QString& part3);
// a, then "," and b when b is not empty, then "," and c when c is not empty.
QString joinWithCommas(const QString& a, const QString& b, const QString& c);
// Cuts the text at its first comma (the argument is shortened) and returns it.
QString takeBeforeFirstComma(QString& text);
// The parts before and after the first "@"; without one both are left as they were.
void splitEmail(const QString& email, QString& user, QString& domain);
// True when every character is an ASCII digit (also for an empty text).
bool isAllDigits(const QString& text);

} // namespace MPL
