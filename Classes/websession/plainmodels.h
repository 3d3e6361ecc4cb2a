// Small values of the web IM session client: its status, buddy and group models, the dictionaries
// that describe one user action for the action reports, lookups in lists of dictionaries and the
// record of a reachability change. Plain values; any thread.
#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <memory>
#include <optional>

namespace platform {
class NetworkState;
}

struct IMStatus {
    QString title;
    QString imgname;
    int imcode = 0;
    int code = 0;
    QString strcode;
};

class IMBuddy;
class ImSession;

struct IMGroup {
    IMGroup() = default;
    explicit IMGroup(const QString& groupTitle) : title(groupTitle) {}
    int ident = 0;
    QString title;
    // The group's members; the group owns them, a member only points back.
    QList<std::shared_ptr<IMBuddy>> buddies;
    int buddyFilter = 0;
};

class IMBuddy {
public:
    explicit IMBuddy(const QString& ident = {}) : ident_(ident) {}
    QString ident() const { return ident_; }
    // A buddy without a nickname takes the id as one.
    void setIdent(const QString& ident);
    QString nickname() const { return nickname_; }
    void setNickname(const QString& nickname) { nickname_ = nickname; }
    // The session, group and status it belongs to, owned elsewhere: a session or group that goes
    // leaves them empty.
    QPointer<ImSession> session;
    std::weak_ptr<IMGroup> group;
    std::optional<IMStatus> status;
    QString showname;
    QString statusMessage;
    QString location;

private:
    QString ident_;
    QString nickname_;
};

// A reachability change as it was seen: the helper that saw it and the status it had then. The
// helper lives as long as the process.
class ReachabilityNotifyData {
public:
    ReachabilityNotifyData(const platform::NetworkState* reachability, int networkStatus)
        : reachability_(reachability), networkStatus_(networkStatus) {}
    const platform::NetworkState* reachability() const { return reachability_; }
    int networkStatus() const { return networkStatus_; }

private:
    const platform::NetworkState* reachability_;
    int networkStatus_;
};

namespace vavreporting {
// {"type", "id", "count" (only when not 1), "additional" (only when given)}; nothing without type or id.
std::optional<QVariantMap> actionInfo(const QString& type, const QString& id, unsigned count = 1,
                                      const QVariant& additional = {});
std::optional<QVariantMap> actionInfoClick(const QString& id, unsigned count = 1,
                                           const QVariant& additional = {});
std::optional<QVariantMap> actionInfoMouseOver(const QString& id, unsigned count = 1,
                                               const QVariant& additional = {});
// The first dictionary of the list whose value for `key` equals `value`.
std::optional<QVariantMap> dictionaryWithKey(const QVariantList& list, const QString& key,
                                             const QVariant& value);
// The same with the value at a dotted key path ("a.b"); an element on which the path meets no
// dictionary is passed over.
std::optional<QVariantMap> dictionaryWithKeyPath(const QVariantList& list, const QString& keyPath,
                                                 const QVariant& value);
} // namespace vavreporting
