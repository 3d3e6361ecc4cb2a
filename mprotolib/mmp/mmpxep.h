// Protocol extensions: small objects attached to a KVIM session that each hold one wanted state (the
// user's status, the micro-blog text, one outgoing text, one member search) and put it on the wire
// when the session reaches online. They observe the session's protocol status; the text messages are
// saved with the profile and recreated by name when it is loaded. "mpl" thread only.
#pragma once

#include "mprotolib/mmp/mmpprotocolstatus.h"

#include <QByteArray>
#include <QDataStream>
#include <QList>
#include <QString>
#include <functional>
#include <memory>

class QMSingleShot;

namespace MPL {

class MMPInterface;

// The common part of every extension's state: whether the wanted state is carried out, and the id.
struct MMPProtocolXEPData {
    bool performed = false;
    unsigned int id = 0;
};

class MMPProtocolXEPBase : public MMPProtocolStatusObserver {
public:
    ~MMPProtocolXEPBase() override;

    void currentMmpProtocolStatusReached(MMPProtocolStatusData) override {}
    void currentMmpProtocolStatusStartPerforming(MMPProtocolStatusData) override {}
    void invalidLoginChanged() override {}
    void logoutChanged() override {}

    unsigned int id() const { return common().id; }
    bool performed() const { return common().performed; }
    bool restored() const { return restored_; }
    void setRestored(bool restored) { restored_ = restored; }
    // Kept with the profile's saved settings: its arrival and its leaving both ask for a save.
    bool persistent() const { return persistent_ || restored_; }
    void setPersistent(bool persistent) { persistent_ = persistent; }
    MMPInterface* protocolInterface() const { return protocolInterface_; }

    // Attaches to a session and takes its next unique id (a restored extension thus gets a new one).
    unsigned int initProtocolInterface(MMPInterface* session);
    unsigned int clearProtocolInterface();
    // Destroys the extension; its destructor detaches it from the session.
    void release() { delete this; }
    // Releases the extension 500 ms from now on the current thread, unless its session goes first.
    void delayedRelease();

    // The saved form: the common level, then the kind's own level.
    QByteArray toByteArray() const;
    bool fromByteArray(const QByteArray& bytes);
    virtual QString xepName() const = 0;

protected:
    virtual MMPProtocolXEPData& common() = 0;
    virtual const MMPProtocolXEPData& common() const = 0;
    virtual void writeKind(QDataStream& out) const = 0;
    virtual void readKind(QDataStream& in) = 0;

private:
    MMPInterface* protocolInterface_ = nullptr;
    bool restored_ = false;
    bool persistent_ = false;
    QMSingleShot* pendingRelease_ = nullptr;
};

template <typename Observer, typename Data>
class MMPProtocolXEP : public MMPProtocolXEPBase {
public:
    // An observer is listed at most once.
    void addObserver(Observer* o) {
        if (!observers_.contains(o))
            observers_.append(o);
    }
    void removeObserver(Observer* o) { observers_.removeAll(o); }
    const Data& data() const { return data_; }

protected:
    MMPProtocolXEPData& common() override { return data_; }
    const MMPProtocolXEPData& common() const override { return data_; }
    template <typename Fn>
    void notify(Fn fn) {
        for (int i = 0; i < observers_.size(); ++i)
            fn(observers_.at(i));
    }

    QList<Observer*> observers_;
    Data data_;
};

// Recreates extensions from their saved names. Only outgoing text messages are ever recreated.
class MMPProtocolXEPFactory {
public:
    using Creator = std::function<MMPProtocolXEPBase*()>;
    MMPProtocolXEPFactory();
    // A new extension for the name, or null when no creator knows it.
    MMPProtocolXEPBase* create(const QString& xepName) const;

private:
    QList<QPair<QString, Creator>> creators_;
};

} // namespace MPL
