// Small values of the web IM session client: its status, buddy and group models and the dictionaries
// that describe one user action for the action reports. Plain values; any thread.
#pragma once

#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <optional>

struct IMStatus {
    QString title;
    QString imgname;
    int imcode = 0;
    int code = 0;
    QString strcode;
};

struct IMGroup {
    int ident = 0;
    QString title;
    QStringList buddies;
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
    QString showname;
    QString statusMessage;
    QString location;

private:
    QString ident_;
    QString nickname_;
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
} // namespace vavreporting
