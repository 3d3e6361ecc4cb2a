// A UVO session of the tests against the loopback server over the core's HTTP client, with its
// recorded events and a store that a restarted client can share. Main thread only.
#pragma once

#include "mprotolib/improfileslib/improfilesmanager.h"
#include "mprotolib/vav/vavsession.h"
#include "platform/foundation/config.h"
#include "qmlib/combaselib/system/qmplatform.h"
#include "testnet/uvo/uvoserver.h"
#include "tests/mprotolib/vav/vavtestsupport.h"
#include "tests/support/testsupport.h"

#include <QTemporaryDir>
#include <memory>

namespace vavtest {

// The settings of a session against the loopback server.
inline MPL::VAVSettings settingsFor(testnet::uvo::UvoServer& server) {
    MPL::VAVSettings settings;
    settings.apiBase = server.apiBase();
    settings.authBase = server.apiBase();
    settings.webBase = server.apiBase().chopped(1);
    settings.clientKey = QString::fromLatin1(testnet::uvo::UvoServer::kClientKey);
    return settings;
}

// The profiles' files and the core preferences of this process go to the test's own folder.
inline void useCoreFolder(const QTemporaryDir& dir) {
    IMProfilesManager::setStorageDirectory(dir.path());
    QMPlatform::setDocumentsPath(dir.path() + QStringLiteral("/"));
}

// The app's UVO configuration, pointed at the loopback server.
inline void configureFor(testnet::uvo::UvoServer& server) {
    auto& config = platform::Config::instance();
    config.set(QStringLiteral("uvo"), QStringLiteral("api"), server.apiBase());
    config.set(QStringLiteral("uvo"), QStringLiteral("auth"), server.apiBase());
    config.set(QStringLiteral("uvo"), QStringLiteral("web"), server.apiBase().chopped(1));
    config.set(QStringLiteral("uvo"), QStringLiteral("key"),
               QString::fromLatin1(testnet::uvo::UvoServer::kClientKey));
}

// A session that reports to `events`, signs in as `login` with the server's password for it
// ("<login>-pass") and is going online.
inline std::unique_ptr<MPL::VAVProtocolImpl> signIn(testnet::uvo::UvoServer& server, MPL::VAVObserver* events,
                                                    const QString& login) {
    auto session = std::make_unique<MPL::VAVProtocolImpl>(events, settingsFor(server),
                                                          MPL::makeHttpTransport(), MPL::makeMemoryStore());
    session->setLoginData(login, login + QStringLiteral("-pass"));
    session->setStatus(1, false, QString());
    return session;
}

class Client {
public:
    Client(testnet::uvo::UvoServer& server, const QString& login, const QString& password,
           std::shared_ptr<MPL::VAVStore> store = nullptr, int timeoutMs = 0)
        : store_(store ? std::move(store) : std::shared_ptr<MPL::VAVStore>(MPL::makeMemoryStore())) {
        MPL::VAVSettings settings = settingsFor(server);
        settings.fetchRetryMs = 200;
        if (timeoutMs > 0) { // requests and polls that give up sooner, for tests of a silent server
            shortTimeouts_ = true;
            settings.requestTimeoutMs = timeoutMs;
            settings.pollTimeoutMs = timeoutMs;
        }
        session = std::make_unique<MPL::VAVProtocolImpl>(&events, settings, MPL::makeHttpTransport(),
                                                         std::make_unique<SharedStore>(store_));
        session->setLoginData(login, password);
    }
    bool goOnline() {
        // A client whose requests give up sooner may see its sign-in time out on a loaded machine: it
        // signs in again, as the app's status control does, a few times before that counts.
        for (int attempt = 0;; ++attempt) {
            const qsizetype errorsBefore = events.errors.size();
            session->setStatus(1, false, QString());
            const bool answered = tivra::test::waitUntil(
                [&] { return session->isConnected() || events.errors.size() > errorsBefore; });
            if (session->isConnected())
                return true;
            const bool timedOut = answered && events.errors.last() == MPL::VAVConnectionError::CantConnect;
            if (!shortTimeouts_ || !timedOut || attempt == 2)
                return false;
            events.errors.removeLast();
        }
    }
    void send(const QString& to, const QString& text) {
        session->sendIM(new MPL::VAVOutgoingTextMessage(session.get(), to, text, 0));
    }
    QStringList texts() const {
        QStringList list;
        for (const auto& m : events.messages) {
            list.append(m.yavId + QLatin1Char(':') + m.text);
        }
        return list;
    }
    std::shared_ptr<MPL::VAVStore> store() const { return store_; }

    vavtest::Recorder events;
    std::unique_ptr<MPL::VAVProtocolImpl> session;

private:
    // Lets a restarted client find what the previous one stored.
    class SharedStore final : public MPL::VAVStore {
    public:
        explicit SharedStore(std::shared_ptr<MPL::VAVStore> inner) : inner_(std::move(inner)) {}
        QString value(const QString& name) override { return inner_->value(name); }
        void setValue(const QString& name, const QString& value) override { inner_->setValue(name, value); }
        void remove(const QString& name) override { inner_->remove(name); }

    private:
        std::shared_ptr<MPL::VAVStore> inner_;
    };
    std::shared_ptr<MPL::VAVStore> store_;
    bool shortTimeouts_ = false;
};

} // namespace vavtest
