/*
 * Holds preference values in memory and copies them to and from the user defaults as a block,
 * while setters change memory only. Construction loads the stored values, and a sign-out clears
 * and saves them. A country-code check runs through an injected request, and an accepted answer is
 * stored, saved and followed by a timed new check. The migration and rating classes keep their
 * state in the same service, so its counters and range index decide whether the rating prompt is
 * due.
 */
#include "Classes/shell/prefs/preferenceservice.h"

#include "platform/foundation/userdefaults.h"

namespace shell {

// Posted by the message engine for every message handed to the network.
static const QString kOnMsgSentNotification = QStringLiteral("uvo.OnMsgSent");

MCPreferenceService& MCPreferenceService::sharedInstance() {
    // Created on the first call and not deleted, so the returned reference stays valid until the
    // process ends.
    static MCPreferenceService* service = new MCPreferenceService(platform::UserDefaults::standard());
    return *service;
}

MCPreferenceService::MCPreferenceService(platform::UserDefaults& defaults, QObject* parent)
    : QObject(parent), defaults_(defaults) {
    loadData();
    platform::NotificationCenter::instance().observe(kLoginManagerSignedOutNotification, this,
                                                     [this](const platform::Notification&) {
                                                         // Clearing must come before saving; the other way
                                                         // round, the signed-out user's values would stay in
                                                         // the defaults until the next save.
                                                         resetData();
                                                         saveData();
                                                     });
}

QString MCPreferenceService::geoCode() const {
    std::lock_guard guard(geoMutex_);
    return geoCode_;
}

QDateTime MCPreferenceService::geoLastCheckDate() const {
    std::lock_guard guard(geoMutex_);
    return geoLastCheckDate_;
}

void MCPreferenceService::resetData() {
    sentCount_ = 0;
    rangeIndex_ = 0;
    buddyFilter_ = 0;
    sortByGeo_ = false;
    reLogin_ = false;
    {
        std::lock_guard guard(geoMutex_);
        geoCode_.clear();
        geoLastCheckDate_ = {};
    }
    // Invalidates a request still under way: if it started as generation 5, the counter is now 6
    // and its late answer is dropped instead of refilling the cleared country code.
    ++requestGeneration_;
    requestRunning_ = false;
}

void MCPreferenceService::loadData() {
    // Must run before geoMutex_ is taken below, because resetData() locks the same non-recursive
    // mutex.
    resetData();
    buddyFilter_ = defaults_.integer(kBuddyFilterKey);
    sentCount_ = quint32(defaults_.integer64(kSentMsgCntKey));
    rangeIndex_ = defaults_.integer(kSentMsgCntRngIndexKey);
    std::lock_guard guard(geoMutex_);
    const QVariant code = defaults_.value(kGeoCodeKey);
    geoCode_ = code.isValid() ? code.toString() : QString();
    geoLastCheckDate_ = defaults_.value(kGeoCodeCheckDateKey).toDateTime();
    sortByGeo_ = defaults_.boolean(kSortByGeoDistanceKey);
}

void MCPreferenceService::saveData() {
    defaults_.setValue(kBuddyFilterKey, int(buddyFilter_));
    // Widened to 64 bits because the count is unsigned: 3000000000 would not fit in a 32-bit int.
    defaults_.setValue(kSentMsgCntKey, qint64(sentCount_.load()));
    defaults_.setValue(kSentMsgCntRngIndexKey, int(rangeIndex_));
    {
        std::lock_guard guard(geoMutex_);
        // A null code is written as an invalid variant, which keeps "no code" distinct from an
        // empty string.
        defaults_.setValue(kGeoCodeKey, geoCode_.isNull() ? QVariant() : QVariant(geoCode_));
        defaults_.setValue(kGeoCodeCheckDateKey,
                           geoLastCheckDate_.isValid() ? QVariant(geoLastCheckDate_) : QVariant());
    }
    defaults_.setValue(kSortByGeoDistanceKey, bool(sortByGeo_));
    defaults_.synchronize();
}

void MCPreferenceService::detectGeoCode() {
    {
        std::lock_guard guard(geoMutex_);
        if (geoLastCheckDate_.isValid() &&
            std::abs(geoLastCheckDate_.secsTo(platform::Clock::instance().now())) <
                kGeoCheckIntervalSeconds &&
            !geoCode_.isNull() && geoCode_.isEmpty()) {
            return;
        }
    }
    // A new request replaces the one running: its answer is ignored.
    const int generation = ++requestGeneration_;
    requestRunning_ = false;
    if (!countryCodeRequest_) {
        return;
    }
    requestRunning_ = true;
    // The generation is captured by value, so each answer is compared with the counter as it stood
    // when its own request began.
    countryCodeRequest_(this, [this, generation](std::optional<QVariantMap> reply) {
        if (generation != requestGeneration_) {
            return;
        }
        requestRunning_ = false;
        if (reply) {
            onResponse(*reply);
        }
    });
}

void MCPreferenceService::onResponse(const QVariantMap& reply) {
    const QVariant iso = reply.value(QStringLiteral("countryISO"));
    // A missing key gives an invalid variant and also ends here. The earlier code and date stay,
    // and no further check is scheduled.
    if (iso.typeId() != QMetaType::QString) {
        return;
    }
    {
        std::lock_guard guard(geoMutex_);
        geoCode_ = iso.toString();
        geoLastCheckDate_ = platform::Clock::instance().now();
    }
    // Called after the guard's block has closed, since saveData() locks geoMutex_ itself and would
    // otherwise deadlock.
    saveData();
    // The delay is in milliseconds: 21600 * 1000 = 21600000, six hours after this answer.
    geoTimer_ = platform::Clock::instance().callAfter(kGeoCheckIntervalSeconds * 1000, this,
                                                      [this] { detectGeoCode(); });
}

bool MCMigrationService::startMigration(platform::UserDefaults* defaults, MCPreferenceService& service) {
    if (!defaults) {
        return false;
    }
    // A stored version of 309 resets the rating state and writes 310; the next start finds 310 and
    // skips the block.
    if (defaults->integer(kPrefVerKey) < kCurrentVersion) {
        MCRateUVOService::reset(service);
        service.setIsReLoginAfterMigrationRequired(true);
        defaults->setValue(kPrefVerKey, kCurrentVersion);
        defaults->synchronize();
    }
    return true;
}

MCRateUVOService::MCRateUVOService(MCPreferenceService& prefs, QObject* parent)
    : QObject(parent), prefs_(prefs), currentIndex_(prefs.iSentMessagesCountRangeIndex()) {
    platform::NotificationCenter::instance().observe(
        kOnMsgSentNotification, this, [this](const platform::Notification&) {
            // Changes the count in memory only; it reaches the defaults with the next saveData().
            prefs_.setNSentMessagesCount(prefs_.nSentMessagesCount() + 1);
        });
}

bool MCRateUVOService::shouldRateUVO(MCPreferenceService& prefs) {
    // With index 0, a count of 49 gives false and 50 gives true. That call also sets the index to
    // 1, so asking again gives false until reset().
    if (prefs.iSentMessagesCountRangeIndex() == 0 && prefs.nSentMessagesCount() >= kThreshold) {
        disable(prefs);
        return true;
    }
    return false;
}

void MCRateUVOService::reset(MCPreferenceService& prefs) {
    // Both values go back together: with index 0 and an old count of 50 or more, the prompt would
    // be due at once.
    prefs.setISentMessagesCountRangeIndex(0);
    prefs.setNSentMessagesCount(0);
}

} // namespace shell
