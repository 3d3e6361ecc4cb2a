// The bridge's user-visible texts with one argument (an account or contact address). Any thread.
#pragma once

#include "Classes/uikit/strings/localization.h"

// The text of `key` with `argument` in its place; a text without a place for it gets it at the end.
inline QString bridgeText(const QString& key, const QString& argument) {
    const QString text = uikit::loc(key);
    return text.contains(QLatin1String("%1")) ? text.arg(argument) : text + QStringLiteral(": ") + argument;
}
