// The web engine module: pages on one off-the-record profile, so that every page shares one cookie
// store that lives as long as the process and writes nothing to disk. Main thread only.
#pragma once

#include "platform/ui/webengine/webengineinterface.h"

#include <QList>
#include <QNetworkCookie>
#include <QObject>

class QWebEngineProfile;

namespace platform::ui::engine {

class WebEnginePlugin : public QObject, public Engine {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID TIVRA_WEB_ENGINE_IID)
    Q_INTERFACES(platform::ui::engine::Engine)
public:
    WebEnginePlugin();
    ~WebEnginePlugin() override;

    Page* createPage(QWidget* parent, PageListener* listener) override;
    void setCookie(const QUrl& url, const QString& name, const QString& value) override;
    void deleteCookies(const QUrl& url, const QStringList& names) override;
    QStringList cookieNames(const QUrl& url) const override;

private:
    QWebEngineProfile* profile();

    QWebEngineProfile* profile_ = nullptr;
    QList<QNetworkCookie> cookies_;
};

} // namespace platform::ui::engine
