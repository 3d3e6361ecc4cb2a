// The endpoint settings of the web IM session client (API and authentication base URLs, the developer
// key, the activity stream's settings page, the screen-name sign-in page), read from the configuration
// with their defaults, and the optional list of named server locations whose chosen one may replace
// the key and pages at start. The built-in developer key is a configuration value ([websession]
// devkey), whose default is the key the client always had. Main thread.
#pragma once

#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

struct VavEndpoints {
    QString apiBaseURL;
    QString authBaseURL;
    QString devKey;
    QString builtInDevKey;
    QString moodlineSettingsURL;
    QString screenNameAuthURL;
    QString moodlinePhotoApiURL;
    // The service's web pages that the forwarding screens open; empty when none is configured.
    QString termsPageURL;
    QString mobilePageURL;

    // The settings in force (the configuration's, with defaults, until a location changes them).
    static VavEndpoints& current();
    static VavEndpoints fromConfig();
};

class YAVServerManager {
public:
    static YAVServerManager& sharedManager();
    // A list read once from `file` ([websession] servers in the configuration); empty without one.
    explicit YAVServerManager(const QString& file);

    // The list's file when it exists, else empty.
    QString path() const;
    // The file's dictionary; empty without the file or when it holds no dictionary.
    QVariantMap load() const;
    bool optionalServersAvailable() const { return !path().isEmpty(); }
    QVariantList getLocationArray() const;
    // The chosen location's name: the stored choice when the list has it, else the list's default.
    QString defaultLocation() const;
    void setDefaultLocation(const QString& name);
    QVariantMap defaultLocationSettings() const;
    // Applies the chosen location to `endpoints`; nothing without one.
    void applyDefaultLocation(VavEndpoints& endpoints) const;

    static QVariantMap locationDictionaryWithName(const QVariantList& locations, const QString& name);
    static QStringList locationArrayOfNames(const QVariantList& locations);
    static bool locationExistsWithName(const QVariantList& locations, const QString& name);

private:
    QString file_;
    QVariantMap servers_;
};
