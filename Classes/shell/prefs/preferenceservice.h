// App-wide values that are not settings: the sent-message count of the rating prompt and its state,
// the country code of the network the machine is in, two contact-list choices, and whether the next
// web IM sign-in must start a fresh session after a migration. Kept in the user defaults; saved when
// the app goes to the background, after a sign-out and when a country code arrives. Main thread; the
// counters may be read and written from any thread.
#pragma once

#include "platform/foundation/clock.h"
#include "platform/foundation/notificationcenter.h"

#include <QDateTime>
#include <QObject>
#include <QVariantMap>
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>

namespace platform {
class UserDefaults;
}

namespace shell {

inline const QString kSentMsgCntKey = QStringLiteral("sentMsgCnt");
inline const QString kSentMsgCntRngIndexKey = QStringLiteral("sentMsgCntRngIndex");
inline const QString kBuddyFilterKey = QStringLiteral("BuddyFilter");
inline const QString kGeoCodeKey = QStringLiteral("geoCode");
inline const QString kGeoCodeCheckDateKey = QStringLiteral("geoCodeCheckDate");
inline const QString kSortByGeoDistanceKey = QStringLiteral("sortByGeoDistance");
inline const QString kPrefVerKey = QStringLiteral("prefVer");
// Posted by the sign-in code when the user signs out.
inline const QString kLoginManagerSignedOutNotification = QStringLiteral("loginManager.event.SignedOut");

class MCPreferenceService : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kGeoCheckIntervalSeconds = 21600;
    // Asks the server for the country; answers the reply's dictionary, or nothing on an error. Without
    // a request the check is never made.
    using CountryCodeRequest =
        std::function<void(QObject* context, std::function<void(std::optional<QVariantMap> reply)>)>;

    static MCPreferenceService& sharedInstance();
    explicit MCPreferenceService(platform::UserDefaults& defaults, QObject* parent = nullptr);

    void setCountryCodeRequest(CountryCodeRequest request) { countryCodeRequest_ = std::move(request); }

    void loadData();
    void saveData();
    void resetData();
    void applicationDidEnterBackground() { saveData(); }
    void applicationWillEnterForeground() { detectGeoCode(); }
    void detectGeoCode();
    bool isRequestRunning() const { return requestRunning_; }

    quint32 nSentMessagesCount() const { return sentCount_.load(); }
    void setNSentMessagesCount(quint32 count) { sentCount_.store(count); }
    qint32 iSentMessagesCountRangeIndex() const { return rangeIndex_.load(); }
    void setISentMessagesCountRangeIndex(qint32 index) { rangeIndex_.store(index); }
    bool isReLoginAfterMigrationRequired() const { return reLogin_.load(); }
    void setIsReLoginAfterMigrationRequired(bool required) { reLogin_.store(required); }
    qint32 buddyFilter() const { return buddyFilter_.load(); }
    void setBuddyFilter(qint32 filter) { buddyFilter_.store(filter); }
    bool sortByGeoDistance() const { return sortByGeo_.load(); }
    void setSortByGeoDistance(bool sort) { sortByGeo_.store(sort); }
    QString geoCode() const;
    QDateTime geoLastCheckDate() const;

private:
    void onResponse(const QVariantMap& reply);

    platform::UserDefaults& defaults_;
    CountryCodeRequest countryCodeRequest_;
    std::atomic<quint32> sentCount_{0};
    std::atomic<qint32> rangeIndex_{0};
    std::atomic<qint32> buddyFilter_{0};
    std::atomic<bool> sortByGeo_{false};
    std::atomic<bool> reLogin_{false};
    mutable std::mutex geoMutex_;
    QString geoCode_;
    QDateTime geoLastCheckDate_;
    int requestGeneration_ = 0;
    bool requestRunning_ = false;
    platform::ScopedDelayedCall geoTimer_;
};

// Brings the preferences of older installations up to date, once.
class MCMigrationService {
public:
    static constexpr int kCurrentVersion = 310;
    // False only without user defaults.
    static bool startMigration(platform::UserDefaults* defaults, MCPreferenceService& service);
};

// Whether to ask once for a rating, from the number of messages sent; the count grows with each
// "uvo.OnMsgSent" while a service exists.
class MCRateUVOService : public QObject {
    Q_OBJECT
public:
    static constexpr quint32 kThreshold = 50;
    explicit MCRateUVOService(MCPreferenceService& prefs, QObject* parent = nullptr);
    static bool shouldRateUVO(MCPreferenceService& prefs);
    static void disable(MCPreferenceService& prefs) { prefs.setISentMessagesCountRangeIndex(1); }
    static bool isDisabled(MCPreferenceService& prefs) { return prefs.iSentMessagesCountRangeIndex() == 1; }
    static void reset(MCPreferenceService& prefs);
    // Presents the rating screen over the tab at `tabIndex` of the app's tab bar (an existing tab);
    // without a tab bar nothing happens. Always true.
    bool openRateUVOViewController(int tabIndex);

private:
    MCPreferenceService& prefs_;
    int currentIndex_ = 0;
};

} // namespace shell
