/*
 * Decides when to ask for a rating and stores the answer. All progress lives in the user defaults
 * and belongs to one app version: counting a launch or an event first resets it if the stored
 * version differs. prompt() asks only when isDue() agrees, and the clicked button either postpones
 * the question or ends it for this version.
 */
#include "Classes/shell/app/ratingprompt.h"

#include "Classes/uikit/strings/localization.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/userdefaults.h"
#include "platform/ui/alert.h"

namespace shell {

namespace {
const QString kVersion = QStringLiteral("ratingVersion");
const QString kFirstUse = QStringLiteral("ratingFirstUseDate");
const QString kUses = QStringLiteral("ratingUseCount");
const QString kEvents = QStringLiteral("ratingSignificantEventCount");
const QString kDone = QStringLiteral("ratingDoneForVersion"); // rated or declined
const QString kReminded = QStringLiteral("ratingReminderRequestDate");
constexpr qint64 kDay = 86400;
} // namespace

RatingPrompt::RatingPrompt(platform::UserDefaults& defaults, QString version, QUrl ratePage,
                           Settings settings, QObject* parent)
    : QObject(parent), defaults_(defaults), version_(std::move(version)), page_(std::move(ratePage)),
      settings_(settings) {}

void RatingPrompt::startVersionIfNeeded() {
    if (defaults_.string(kVersion) == version_) {
        return;
    }
    // Each new version starts over.
    defaults_.setValue(kVersion, version_);
    defaults_.setValue(kFirstUse, platform::Clock::instance().now());
    defaults_.setValue(kUses, 0);
    defaults_.setValue(kEvents, 0);
    defaults_.remove(kDone);
    defaults_.remove(kReminded);
}

void RatingPrompt::appLaunched() {
    startVersionIfNeeded();
    defaults_.setValue(kUses, defaults_.integer(kUses) + 1);
}

void RatingPrompt::logSignificantEvent() {
    startVersionIfNeeded();
    defaults_.setValue(kEvents, defaults_.integer(kEvents) + 1);
}

bool RatingPrompt::isDue() const {
    // This only reads: until a launch or an event was counted under the current version, the
    // stored version differs and nothing is due.
    if (!page_.isValid() || page_.isEmpty() || defaults_.string(kVersion) != version_ ||
        defaults_.boolean(kDone)) {
        return false;
    }
    const QDateTime now = platform::Clock::instance().now();
    const QDateTime first = defaults_.value(kFirstUse).toDateTime();
    // With the default 7 days the wait is 604800 seconds, so 6 days and 23 hours (601200) is still
    // too early. A clock set back before the first use gives a negative span, which also counts as
    // too early.
    if (!first.isValid() || first.secsTo(now) < settings_.daysUntilPrompt * kDay) {
        return false;
    }
    if (defaults_.integer(kUses) < settings_.usesUntilPrompt ||
        defaults_.integer(kEvents) < settings_.significantEventsUntilPrompt) {
        return false;
    }
    // No stored date means that the user never chose to be reminded, so no further wait applies.
    const QDateTime reminded = defaults_.value(kReminded).toDateTime();
    return !reminded.isValid() || reminded.secsTo(now) >= settings_.daysBeforeReminding * kDay;
}

void RatingPrompt::prompt(platform::ui::Window* window) {
    // The pointer empties itself when the alert is destroyed, so a second alert cannot open over a
    // living one.
    if (alert_ || !isDue()) {
        return;
    }
    auto* alert = new platform::ui::AlertView(
        uikit::loc(QStringLiteral("_rate_title")), uikit::loc(QStringLiteral("_rate_message")),
        uikit::loc(QStringLiteral("_rate_decline")),
        {uikit::loc(QStringLiteral("_rate_remind")), uikit::loc(QStringLiteral("_rate_accept"))});
    alert->setObjectName(QStringLiteral("ratingAlert"));
    connect(alert, &platform::ui::Popup::clicked, this, [this](int index) {
        // Index 0 is the decline button, and 1 and 2 follow the order of the list above;
        // reordering that list would swap their meanings. A reminder leaves the counts as they
        // are, so only its own wait has to pass.
        if (index == 1) {
            defaults_.setValue(kReminded, platform::Clock::instance().now());
            return;
        }
        // Declining and accepting both end the question until the version changes; accepting also
        // asks for the page to be opened.
        defaults_.setValue(kDone, true);
        if (index == 2) {
            Q_EMIT rateRequested(page_);
        }
    });
    alert_ = alert;
    alert->show(window);
}

} // namespace shell
