/*
 * Turns what happens in the app into Report values and passes them to one process-wide sink; with
 * no sink set they are dropped. Web tracking sends its custom variables ahead of each page or
 * event, and MCGANData builds its error labels on top of it. Session events go through
 * logGeneralEventOfType, to which the file-sharing logger passes maps reduced and rounded from the
 * raw details. Install tracking reports directly. The sink, the user id source and the cached
 * version each have their own mutex, and the flag that skips an event is atomic.
 */
#include "Classes/services/analytics/analytics.h"

#include "Classes/bridge/bridgenotifications.h"
#include "Classes/services/analytics/vocabulary.h"
#include "Classes/uikit/utils/systeminfo.h"
#include "platform/foundation/config.h"
#include "platform/foundation/networkstate.h"
#include "platform/foundation/userdefaults.h"
#include "platform/ui/alert.h"

#include <atomic>
#include <cmath>

namespace services::analytics {

namespace {

// A static inside a function is built on first use, and thread-safely, so the mutex is ready even
// for a caller that runs during static initialization. The other accessors here rely on the same
// rule.
std::mutex& sinkMutex() {
    static std::mutex m;
    return m;
}

std::shared_ptr<Sink>& currentSink() {
    static std::shared_ptr<Sink> sink;
    return sink;
}

void emitReport(Report report) {
    std::shared_ptr<Sink> sink;
    {
        // Only the pointer is copied under the lock. Calling record outside it lets a sink report
        // or call setSink without a deadlock, and the copy keeps the sink alive if it is replaced
        // meanwhile. A replaced sink may therefore still get a report that was already on its way.
        std::lock_guard guard(sinkMutex());
        sink = currentSink();
    }
    if (sink) {
        sink->record(report);
    }
}

std::mutex& userIdMutex() {
    static std::mutex m;
    return m;
}

// Read and replace this only with userIdMutex held.
std::function<QString()>& userIdSource() {
    static std::function<QString()> source;
    return source;
}

// Set by disableNextEvent and used up by the next logGeneralEventOfType. Web and install reports
// do not look at it.
std::atomic<bool> skipNextEvent{false};

QString orEmpty(const QVariant& value) {
    return value.isValid() ? value.toString() : QString(QLatin1String(""));
}

// The key is present in the target afterwards in either case, and a value already stored there
// under it is replaced.
void copyOrEmpty(const QVariantMap& from, QVariantMap& to, const QString& key) {
    to.insert(key, from.contains(key) ? from.value(key) : QVariant(QString(QLatin1String(""))));
}

// The match is exact and case-sensitive: "png" counts as a picture, "PNG" or "image/png" does not.
bool isImage(const QVariantMap& info) {
    const QString type = info.value(QStringLiteral("Type")).toString();
    return type == QLatin1String("png") || type == QLatin1String("jpeg");
}

bool isVideo(const QVariantMap& info) {
    return info.value(QStringLiteral("Type")).toString() == QLatin1String("mp4");
}

} // namespace

std::shared_ptr<Sink> setSink(std::shared_ptr<Sink> sink) {
    std::lock_guard guard(sinkMutex());
    // After the swap the parameter holds the former sink, which is returned so that the caller can
    // put it back later. Passing null turns reporting off.
    std::swap(currentSink(), sink);
    return sink;
}

void RecordingSink::record(const Report& report) {
    std::lock_guard guard(mutex_);
    reports_.append(report);
}

QList<Report> RecordingSink::reports() const {
    std::lock_guard guard(mutex_);
    // Returns a copy made under the lock, so the caller can walk it while other threads go on
    // recording.
    return reports_;
}

// An empty kind matches every kind of the given service.
QList<Report> RecordingSink::reports(Service service, const QString& kind) const {
    std::lock_guard guard(mutex_);
    QList<Report> found;
    for (const Report& r : reports_) {
        if (r.service == service && (kind.isEmpty() || r.kind == kind)) {
            found.append(r);
        }
    }
    return found;
}

void RecordingSink::clear() {
    std::lock_guard guard(mutex_);
    reports_.clear();
}

// --- UVOGANManager ---

void UVOGANManager::setUserIdSource(std::function<QString()> source) {
    std::lock_guard guard(userIdMutex());
    userIdSource() = std::move(source);
}

void UVOGANManager::setCustomVariable() {
    // Kept once found: the version does not change while the app runs.
    static std::mutex versionMutex;
    static QString version;
    QString shortVersion;
    {
        std::lock_guard guard(versionMutex);
        // Only a non-empty version is kept. While the setting is still empty, it is read again on
        // each call.
        if (version.isEmpty()) {
            version = platform::UserDefaults::standard().string(kAppShortVersionKey);
        }
        shortVersion = version;
    }
    QString uin;
    {
        std::lock_guard guard(userIdMutex());
        // The source runs with userIdMutex held, and that mutex is not recursive. The function
        // must not call setUserIdSource or track a page or event itself, or it would block
        // forever.
        if (userIdSource()) {
            uin = userIdSource()();
        }
    }
    emitReport({Service::Web,
                QStringLiteral("variable"),
                QStringLiteral("versionName"),
                {{QStringLiteral("index"), 1}, {QStringLiteral("value"), shortVersion}}});
    emitReport({Service::Web,
                QStringLiteral("variable"),
                QStringLiteral("versionCode"),
                {{QStringLiteral("index"), 2}, {QStringLiteral("value"), shortVersion}}});
    // Without a user id the third variable is left out, not sent empty. The first two go out in
    // any case.
    if (!uin.isEmpty()) {
        emitReport({Service::Web,
                    QStringLiteral("variable"),
                    QStringLiteral("uin"),
                    {{QStringLiteral("index"), 3}, {QStringLiteral("value"), uin}}});
    }
}

void UVOGANManager::trackPageView(const QString& page) {
    // The variables come first so that the sink has them before the page or event they belong to.
    setCustomVariable();
    emitReport({Service::Web, QStringLiteral("page"), page, {}});
}

void UVOGANManager::trackEvent(const QString& category, const QString& action, const QString& label,
                               int value) {
    setCustomVariable();
    // Only a null string gets the placeholder; an empty one is passed on as it is. The label
    // follows the same test and is left out when null.
    QVariantMap values{
        {QStringLiteral("category"), category.isNull() ? QStringLiteral("no category") : category},
        {QStringLiteral("action"), action.isNull() ? QStringLiteral("no action") : action},
        {QStringLiteral("value"), value}};
    if (!label.isNull()) {
        values.insert(QStringLiteral("label"), label);
    }
    // The report's name is read back from the map, so a null action is reported under "no action"
    // here too.
    emitReport(
        {Service::Web, QStringLiteral("event"), values.value(QStringLiteral("action")).toString(), values});
}

QString networkStatusText() {
    const auto& state = platform::NetworkState::instance();
    if (!state.isReachable()) {
        return QStringLiteral("NotReachable");
    }
    // Any reachable network that is not cellular is reported as WiFi.
    return state.kind() == platform::NetworkKind::Cellular ? QStringLiteral("ReachableViaWWAN")
                                                           : QStringLiteral("ReachableViaWiFi");
}

// --- MCGANData ---

MCGANData::MCGANData(QString c, QString a, QString l, int v)
    : category(std::move(c)), action(std::move(a)), label(std::move(l)), value(v) {}

// The reset also clears the content type, encoding and length, which the four arguments do not
// cover. Otherwise details of an earlier response would show up in the next failure label.
void MCGANData::reInit(QString c, QString a, QString l, int v) {
    resetData();
    category = std::move(c);
    action = std::move(a);
    label = std::move(l);
    value = v;
}

void MCGANData::resetData() {
    *this = MCGANData();
}

// Reads contentType, contentEncoding and length from the object, so set them before this call. The
// numbers are turned into strings first so that a single arg call fills all the places at once; a
// "%1" inside a function name or content type is then left alone.
void MCGANData::formatLabelServerFailure(const QString& function, int code, int subCode,
                                         const QString& networkStatus, bool showUI) {
    label = QStringLiteral("function:{%1}, statusCode:{%2}, statusDetailCode:{%3}, contentType:{%4}, "
                           "contentEncoding:{%5}, length:{%6}, networkStatus:{%7} , showUI:(%8)")
                .arg(function, QString::number(code), QString::number(subCode), contentType, contentEncoding,
                     QString::number(length), networkStatus,
                     showUI ? QStringLiteral("YES") : QStringLiteral("NO"));
}

bool MCGANData::send() const {
    UVOGANManager::trackEvent(category, action, label, value);
    // True means the event was handed to the tracker, not that it was delivered.
    return true;
}

MCGANData MCGANData::createGANDataForSevereServerError(const QString& function, int code, int subCode,
                                                       bool showUI) {
    MCGANData data(kCategoryServer, kActionSevereServerErrors, QString(), 0);
    data.formatLabelServerFailure(function, code, subCode, networkStatusText(), showUI);
    return data;
}

bool MCGANData::sendGANDataForSevereServerError(const QString& function, int code, int subCode,
                                                const QString& contentType, int length,
                                                const QString& contentEncoding) {
    // Built by hand because createGANDataForSevereServerError formats the label at once, before
    // the response details could be filled in.
    MCGANData data(kCategoryServer, kActionSevereServerErrors, QString(), 0);
    data.contentType = contentType;
    data.contentEncoding = contentEncoding;
    data.length = length;
    data.formatLabelServerFailure(function, code, subCode, networkStatusText(), false);
    return data.send();
}

bool MCGANData::sendGANDataForSevereServerError(const QString& function, int code, int subCode) {
    return createGANDataForSevereServerError(function, code, subCode, false).send();
}

bool MCGANData::sendGANDataForSevereServerError(const QString& text) {
    // False tells the caller that nothing was sent.
    if (text.isEmpty()) {
        return false;
    }
    return MCGANData(kCategoryServer, kActionSevereServerErrors, text, 0).send();
}

// Without an error there is nothing to report: the result is false and no event goes out. The
// network status is the one at the time of this call, which may differ from that at the time of
// the error.
bool MCGANData::sendGANDataForDeviceError(const QString& function, const std::optional<Error>& error) {
    if (!error) {
        return false;
    }
    const QString text = QStringLiteral("function:{%1}, code:{%2}, domain:{%3}, description:{%4}, "
                                        "failureReason:{%5}, networkStatus:{%6}")
                             .arg(function, QString::number(error->code), error->domain, error->description,
                                  error->failureReason, networkStatusText());
    return MCGANData(kCategoryDevice, kActionDeviceErrorDuringRequestToServer, text, 0).send();
}

bool MCGANData::sendGANDataForDeviceError(const QString& function, const QString& text,
                                          const std::optional<Error>& error) {
    // "login" with the text "timeout" is reported as function "login::timeout". A missing error is
    // still caught by the overload called here.
    return sendGANDataForDeviceError(function + QStringLiteral("::") + text, error);
}

bool MCGANData::sendGANDataForDeviceInfo() {
    const auto& info = uikit::MCSystemInfo::instance();
    const QString version = info.getIOSVersion();
    const QString model = info.getDeviceModel();
    UVOGANManager::trackEvent(kCategoryIOS, kActionIOSVersion,
                              QStringLiteral("version number %1").arg(version), 0);
    UVOGANManager::trackEvent(kCategoryIOS, kActionDevice, QStringLiteral("device name %1").arg(model), 0);
    UVOGANManager::trackEvent(kCategoryIOS, kActionDevicePlusIOS,
                              QStringLiteral("device_ios concatenated %1, %2").arg(version, model), 0);
    return true;
}

// --- EventLogManager ---

void EventLogManager::disableNextEvent() {
    // This is a flag and not a counter: two calls before the next event still skip just one.
    skipNextEvent.store(true);
}

void EventLogManager::logGeneralEventOfType(const QString& type, const QString& subType,
                                            const QVariantMap& info) {
    // The exchange reads and clears the flag in one step, so when two threads log at once, only
    // one of them loses its event.
    if (skipNextEvent.exchange(false)) {
        return;
    }
    // "Profile" with "Account" becomes "Profile_Account"; with an empty sub-type the name is just
    // "Profile".
    const QString name = subType.isEmpty() ? type : type + QLatin1Char('_') + subType;
    emitReport({Service::Session, QStringLiteral("event"), name, info});
}

// Chooses by sub-type which details travel with the event. A picture or video can give two events,
// first one named for the medium and then the general one. A sub-type that matches no branch logs
// nothing, so a new one must be added here.
void EventLogManager::logFileSharingEventOfType(const QString& type, const QString& subType,
                                                const QVariantMap& p) {
    const bool image = isImage(p);
    const bool video = isVideo(p);
    // The sub-types whose picture or video gets an event of its own before the general one.
    struct Split {
        const char* subType;
        const char* imageName;
        const char* videoName;
    };
    // The full names are listed because they can't be formed by appending to the sub-type:
    // "Cancelled" has two l's, "CanceledImage" one.
    static const Split splits[] = {{"Success", "SuccessImage", "SuccessVideo"},
                                   {"Started", "StartedImage", "StartedVideo"},
                                   {"Cancelled", "CanceledImage", "CanceledVideo"}};
    for (const Split& split : splits) {
        if (subType == QLatin1String(split.subType)) {
            if (image || video) {
                logGeneralEventOfType(type, QLatin1String(image ? split.imageName : split.videoName),
                                      addMediaInfo(p));
            }
            // The general event carries load details only; resolution and video length went out
            // with the media event above.
            logGeneralEventOfType(type, subType, addLoadInfo(p));
            return;
        }
    }
    if (subType == QLatin1String("Fail")) {
        // A failed upload is split like the sub-types above. Other failed transfers give a single
        // event with media and load details together.
        if (type == kFileUpload) {
            if (image || video) {
                logGeneralEventOfType(kFileUpload,
                                      image ? QStringLiteral("FailImage") : QStringLiteral("FailVideo"),
                                      addMediaInfo(p));
            }
            logGeneralEventOfType(kFileUpload, subType, addLoadInfo(p));
        } else {
            // The load details are added onto the media map. Both may write "Type", but from the
            // same source, so neither changes the other's value.
            logGeneralEventOfType(type, subType, addLoadInfo(p, addMediaInfo(p)));
        }
    } else if (subType == QLatin1String("Initialized")) {
        logGeneralEventOfType(type, subType, {});
    } else if (subType == QLatin1String("MetadataReady") || subType == QLatin1String("ContentReady") ||
               subType == QLatin1String("ContentCancelled")) {
        logGeneralEventOfType(type, subType, addLoadInfo(p, addMediaInfo(p)));
    } else if (subType == QLatin1String("PreviewReady")) {
        logGeneralEventOfType(type, subType, addLoadInfo(p));
    } else if (subType == QLatin1String("ContentOpened")) {
        logGeneralEventOfType(type, subType, addInteractionInfo(p, addMediaInfo(p)));
    }
}

QString EventLogManager::stringWithSize(const QSizeF& size) {
    // Fractions are cut off, not rounded: 640.9 by 480 gives "640x480".
    return QStringLiteral("%1x%2").arg(int(size.width())).arg(int(size.height()));
}

QVariantMap EventLogManager::addMediaInfo(const QVariantMap& p, QVariantMap to) {
    if (p.contains(QStringLiteral("OriginalResolution"))) {
        copyOrEmpty(p, to, QStringLiteral("OriginalResolution"));
        copyOrEmpty(p, to, QStringLiteral("Resolution"));
        // 1 when the two texts differ: "4000x3000" against "1024x768" gives 1, equal ones 0. A
        // missing "Resolution" is compared as an empty text.
        to.insert(QStringLiteral("IsResized"), orEmpty(p.value(QStringLiteral("OriginalResolution"))) !=
                                                       orEmpty(p.value(QStringLiteral("Resolution")))
                                                   ? 1
                                                   : 0);
    }
    if (p.contains(QStringLiteral("VideoDuration"))) {
        copyOrEmpty(p, to, QStringLiteral("VideoDuration"));
    }
    if (p.contains(QStringLiteral("Type"))) {
        copyOrEmpty(p, to, QStringLiteral("Type"));
    }
    return to;
}

// Each group depends on one key of the input. "DataSize" also decides whether the network,
// duration and type are added, so without it none of the three appears. The map is taken by value,
// so the caller's own copy stays as it was.
QVariantMap EventLogManager::addLoadInfo(const QVariantMap& p, QVariantMap to) {
    if (p.contains(QStringLiteral("fileDescriptor"))) {
        // A descriptor that does not hold a map converts to an empty one, which gives a retry
        // count of 0.
        const QVariant descriptor = p.value(QStringLiteral("fileDescriptor"));
        to.insert(QStringLiteral("RetryCount"),
                  descriptor.toMap().value(QStringLiteral("manualRetryCount")).toInt());
    }
    if (p.contains(QStringLiteral("DataSize"))) {
        to.insert(QStringLiteral("DataSize"),
                  roundDataSize(p.value(QStringLiteral("DataSize")).toLongLong()));
        copyOrEmpty(p, to, QStringLiteral("Network"));
        // The incoming "Duration" is the time the transfer started; the outgoing one is the
        // rounded number of seconds since then. A start 12.3 s ago is reported as "15", a missing
        // or invalid one as "0".
        const QDateTime started = p.value(QStringLiteral("Duration")).toDateTime();
        const double seconds =
            started.isValid() ? double(started.msecsTo(QDateTime::currentDateTimeUtc())) / 1000.0 : 0;
        to.insert(QStringLiteral("Duration"), roundTime(seconds));
        copyOrEmpty(p, to, QStringLiteral("Type"));
    }
    if (p.contains(QStringLiteral("SenderProtocol"))) {
        copyOrEmpty(p, to, QStringLiteral("SenderProtocol"));
        copyOrEmpty(p, to, QStringLiteral("ReceiverProtocol"));
    }
    if (p.contains(QStringLiteral("ErrorType"))) {
        copyOrEmpty(p, to, QStringLiteral("ErrorType"));
    }
    return to;
}

QVariantMap EventLogManager::addInteractionInfo(const QVariantMap& p, QVariantMap to) {
    // The time after download is only reported together with an interaction count.
    if (p.contains(QStringLiteral("InteractionCount"))) {
        copyOrEmpty(p, to, QStringLiteral("InteractionCount"));
        copyOrEmpty(p, to, QStringLiteral("TimeAfterDownload"));
    }
    return to;
}

QString EventLogManager::roundTime(double t) {
    // A start time in the future, as after a clock change, gives a negative span, which is raised
    // to 0.
    t = std::max(0.0, t);
    // Rounds up in steps that grow with the time: 3.2 gives "4", 12.3 gives "15", 61 gives "120"
    // and 601 gives "1200". A limit itself stays in the finer range, so 60 gives "60".
    const int step = t <= 10 ? 1 : t <= 60 ? 5 : t <= 600 ? 60 : 600;
    return QString::number(qint64(step * std::ceil(t / step)));
}

// Rounds up to a step chosen by size. 15000 bytes is two steps of 10240, giving "20K"; 300000 is
// two steps of 256000, giving "500K"; 1500000 is two steps of 1048576, giving "2M". The middle
// range runs up to and including 1048576, which gives "1250K".
QString EventLogManager::roundDataSize(qint64 b) {
    qint64 step = 1048576;
    qint64 unit = 1048576;
    char letter = 'M';
    if (b <= 102400) {
        step = 10240, unit = 1024, letter = 'K';
    } else if (b <= 1048576) {
        step = 256000, unit = 1024, letter = 'K';
    }
    const qint64 rounded = step * qint64(std::ceil(double(b) / double(step)));
    return QString::number(rounded / unit) + QLatin1Char(letter);
}

// --- MCInstallTrackerService ---

QString MCInstallTrackerService::getClientId() {
    const auto& config = platform::Config::instance();
    return config.string(QStringLiteral("analytics"), QStringLiteral("store_id")) + QLatin1Char(';') +
           config.string(QStringLiteral("analytics"), QStringLiteral("install_key"));
}

void MCInstallTrackerService::sendAppInstalled() {
    // Here the client id is the report's name. In sendEvent the name is the event's, and the id
    // moves into the values.
    emitReport({Service::Install, QStringLiteral("open"), getClientId(), {}});
}

void MCInstallTrackerService::sendEvent(const QString& name, const QString& value) {
    emitReport({Service::Install,
                QStringLiteral("event"),
                name,
                {{QStringLiteral("client"), getClientId()}, {QStringLiteral("value"), value}}});
}

void MCInstallTrackerService::setCurrencyCode(const QString& code) {
    // An empty code is reported as "USD"; anything else is passed on unchecked.
    emitReport(
        {Service::Install, QStringLiteral("currency"), code.isEmpty() ? QStringLiteral("USD") : code, {}});
}

} // namespace services::analytics
