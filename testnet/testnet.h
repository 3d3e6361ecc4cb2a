// The loopback network: a set of servers on free 127.0.0.1 ports, the INI file that points a client at
// them, and the faults a test can ask for. Each service registers itself with TESTNET_REGISTER_SERVICE.
// Lives on the thread that created it (the main thread of tivra-testnet, or of a test).
#pragma once

#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

namespace testnet {

// Collects `[section] key=value` lines for the client's configuration file.
class ConfigWriter {
public:
    void set(const QString& section, const QString& key, const QString& value);
    QString text() const;
    QString value(const QString& section, const QString& key) const;

private:
    QMap<QString, QMap<QString, QString>> sections_;
};

// Faults a service can be told to show, for the tests of the client's error paths.
enum class Fault {
    None,
    Silence,       // accept connections, read, answer nothing
    Cut,           // close every connection after its first request
    OneByteWrites, // write every answer one byte per socket write
    Garbage,       // answer with random bytes
    EndlessFetch,  // the UVO event fetch answers with a body that never ends
    HugeList,      // every KVIM contact list comes padded past 16 MiB
};

class Service : public QObject {
    Q_OBJECT
public:
    ~Service() override = default;
    // Short name, used by `--fault NAME=FAULT` and by TestNet::service().
    virtual QString name() const = 0;
    // Starts listening on 127.0.0.1 (free ports); false with `error` filled when it cannot.
    virtual bool start(QString* error) = 0;
    virtual void stop() = 0;
    // The configuration lines that point a client at this service.
    virtual void writeConfig(ConfigWriter& config) const = 0;
    // "login password" lines for the demo, if the service has accounts.
    virtual QStringList demoLogins() const { return {}; }
    virtual void setFault(Fault fault) { fault_ = fault; }
    Fault fault() const { return fault_; }

protected:
    Fault fault_ = Fault::None;
};

using ServiceFactory = std::function<std::unique_ptr<Service>()>;
// Registers a service kind; called from static initialisers by TESTNET_REGISTER_SERVICE.
bool registerService(const char* name, ServiceFactory factory);

class TestNet : public QObject {
    Q_OBJECT
public:
    explicit TestNet(QObject* parent = nullptr);
    ~TestNet() override;

    // Creates every registered service (or only `only`, when given) and starts them.
    bool start(QString* error = nullptr, const QStringList& only = {});
    void stop();
    QString configText() const;
    // Writes the configuration file atomically, mode 0600.
    bool writeConfig(const QString& path, QString* error = nullptr) const;
    QStringList demoLogins() const;
    Service* service(const QString& name) const;
    template <typename T>
    T* service(const QString& name) const {
        return qobject_cast<T*>(service(name));
    }

private:
    std::vector<std::unique_ptr<Service>> services_;
};

} // namespace testnet

#define TESTNET_REGISTER_SERVICE(Name, Class)                                                                \
    static const bool testnet_registered_##Class =                                                           \
        ::testnet::registerService(Name, [] { return std::unique_ptr<::testnet::Service>(new Class); })
