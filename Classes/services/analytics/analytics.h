// The app's usage reports. Three wrappers stand for the three services that receive them: page views
// and events with custom variables (UVOGANManager, MCGANData), named session events with parameters
// (EventLogManager) and install attribution (MCInstallTrackerService). All of them end in one sink,
// which discards by default: nothing leaves the machine. Any thread; never fails towards a caller.
#pragma once

#include <QDateTime>
#include <QList>
#include <QSize>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace services::analytics {

enum class Service { Web, Session, Install };

// One report as a service would receive it. `kind` is "event", "page", "variable", "open", "currency".
struct Report {
    Service service = Service::Web;
    QString kind;
    QString name;
    QVariantMap values;
};

class Sink {
public:
    virtual ~Sink() = default;
    virtual void record(const Report& report) = 0; // called on any thread
};

// Installs the sink (null: discard); returns the previous one.
std::shared_ptr<Sink> setSink(std::shared_ptr<Sink> sink);

// Keeps every report (tests, diagnostics).
class RecordingSink : public Sink {
public:
    void record(const Report& report) override;
    QList<Report> reports() const;
    QList<Report> reports(Service service, const QString& kind = {}) const;
    void clear();

private:
    mutable std::mutex mutex_;
    QList<Report> reports_;
};

// Web analytics: page views and events, each after the custom variables.
class UVOGANManager {
public:
    // Where the web IM session's user id comes from (custom variable 3); unset without it.
    static void setUserIdSource(std::function<QString()> source);
    static void setCustomVariable();
    static void trackPageView(const QString& page);
    static void trackEvent(const QString& category, const QString& action, const QString& label, int value);
    static void trackEvent(const QString& category, const QString& action, const QString& label) {
        trackEvent(category, action, label, -1);
    }
    static void trackEvent(const QString& category, const QString& action) {
        trackEvent(category, action, QString(), -1);
    }
};

// The reachability text that error reports carry.
QString networkStatusText();

// One event record with the error reports made from it.
class MCGANData {
public:
    MCGANData() = default;
    MCGANData(QString category, QString action, QString label, int value);
    void reInit(QString category, QString action, QString label, int value);
    void resetData();
    void formatLabelServerFailure(const QString& function, int code, int subCode,
                                  const QString& networkStatus, bool showUI);
    bool send() const;

    static MCGANData createGANDataForSevereServerError(const QString& function, int code, int subCode,
                                                       bool showUI);
    static bool sendGANDataForSevereServerError(const QString& function, int code, int subCode,
                                                const QString& contentType, int length,
                                                const QString& contentEncoding);
    static bool sendGANDataForSevereServerError(const QString& function, int code, int subCode);
    static bool sendGANDataForSevereServerError(const QString& label);
    struct Error {
        int code = 0;
        QString domain;
        QString description;
        QString failureReason;
    };
    static bool sendGANDataForDeviceError(const QString& function, const std::optional<Error>& error);
    static bool sendGANDataForDeviceError(const QString& function, const QString& text,
                                          const std::optional<Error>& error);
    static bool sendGANDataForDeviceInfo();

    QString category, action, label;
    int value = 0;
    QString contentType, contentEncoding;
    int length = 0;
};

// Named session events; file-sharing events expand into several.
class EventLogManager {
public:
    static inline const QString kFileUpload = QStringLiteral("FileUpload");

    static void logGeneralEventOfType(const QString& type, const QString& subType,
                                      const QVariantMap& info = {});
    static void logFileSharingEventOfType(const QString& type, const QString& subType,
                                          const QVariantMap& info);
    // The next event is not sent.
    static void disableNextEvent();

    static QString stringWithSize(const QSizeF& size);
    static QString stringWithBool(bool value) { return value ? QStringLiteral("On") : QStringLiteral("Off"); }
    static QVariantMap addMediaInfo(const QVariantMap& from, QVariantMap to = {});
    static QVariantMap addLoadInfo(const QVariantMap& from, QVariantMap to = {});
    static QVariantMap addInteractionInfo(const QVariantMap& from, QVariantMap to = {});
    static QString roundTime(double seconds);
    static QString roundDataSize(qint64 bytes);
};

// Install attribution: app opens and events under the configured client id.
class MCInstallTrackerService {
public:
    static QString getClientId();
    static void sendAppInstalled();
    static void sendEvent(const QString& name, const QString& value);
    static void setCurrencyCode(const QString& code);
    static void sendLoginViaPhoneRegistration() {}
    static void sendLoginViaUVOLogin() {}
};

} // namespace services::analytics
