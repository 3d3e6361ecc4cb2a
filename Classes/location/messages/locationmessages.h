// Locations sent and received as chat messages of type 600. The agent of one account makes them; for
// each outgoing message a sender finds the own position when none is given, completes the record with
// address and static map and hands the message to the web IM session, whose requests never leave this
// machine (so the message's 35-second send time-out ends it); for each incoming one a responder titles
// it after the sender and fetches its address and map. The record travels as the message's related data
// (JSON, see MCLocationData::archive). Main thread.
#pragma once

#include "Classes/location/locationservice.h"
#include "Classes/messages/agents/mcaccountmsgagent.h"
#include "Classes/messages/message/mcmsgsender.h"
#include "platform/ui/screen.h"

#include <functional>
#include <memory>

namespace platform::ui {
class Screen;
}

// The record of a location message, or nothing when it has none.
LocationDataPtr locationDataOfMessage(const MCMsg& message);
void setLocationDataOfMessage(MCMsg& message, const MCLocationData& data);

// Result of a location message whose sender finds no usable position source.
inline constexpr std::int32_t kLocationNoProviderResult = 3100;

class MCShareLocationAgent : public MCAccountMsgAgent {
public:
    // The agent of an account, made on first use and kept while the account lives.
    static std::shared_ptr<MCShareLocationAgent> forAccount(const std::shared_ptr<OBJCIM_Profile>& account);
    // The web IM session's own agent, which belongs to no account.
    static std::shared_ptr<MCShareLocationAgent> createForSession();
    // What hands a location message to the web IM session ("im/sendIM" with the location); false when
    // it cannot be sent. The default builds the session's request, which sends nothing.
    using SessionSend = std::function<bool(const MCMsgPtr& message, const MCLocationData& data)>;
    static void setSessionSendForTesting(SessionSend send);
    static bool sendThroughSession(const MCMsgPtr& message, const MCLocationData& data);

    MCMsgPtr sendLocationWithBuddy(const std::shared_ptr<Buddy>& buddy);
    MCMsgPtr sendLocationDataWithBuddy(const std::shared_ptr<Buddy>& buddy, const LocationDataPtr& data);
    // The message waits for the map screen over `screen`: sending starts when a place is picked.
    MCMsgPtr shareLocationWithBuddy(const std::shared_ptr<Buddy>& buddy, platform::ui::Screen* screen);
    MCMsgPtr handleArrivingLocation(const QVariantMap& info, const std::shared_ptr<Buddy>& buddy,
                                    const QDateTime& time);
    std::optional<std::int32_t> forwardMsg(const MCMsgPtr& message,
                                           const std::shared_ptr<Buddy>& buddy) override;
    std::int32_t resendMsg(const MCMsgPtr& message) override;
    bool isSupportMessageType(std::int32_t type) const override {
        return type == std::int32_t(MCMsgType::Location);
    }

    // Store side: the record travels in the info under "location_data".
    QVariantMap generateInfoFromMessage(const MCMsg& message,
                                        const QStringList& properties = {}) const override;
    bool fillNewMessage(KVMessage& row, const QVariantMap& info) const override;
    void doUpdateMessage(KVMessage& row, const QVariantMap& info) const override;

protected:
    explicit MCShareLocationAgent(std::weak_ptr<OBJCIM_Profile> account)
        : MCAccountMsgAgent(std::move(account)) {}
    std::int32_t doReceiveMsg(const MCMsgPtr& message, const QVariantMap& info) override;
    void doFillCapabilities(MCMsg& message, std::int32_t type) override;
    void doHandleMessageDeleted(const MCMsgPtr& message) override;

private:
    MCMsgPtr newMessage(const std::shared_ptr<Buddy>& buddy, const LocationDataPtr& data);
};

class MCShareLocationSender : public MCMsgSender,
                              public MIMsgSenderDelegate,
                              public MILocationResponseDelegate,
                              public MILocationInfoResponseDelegate {
public:
    static std::shared_ptr<MCShareLocationSender> create(const MCMsgPtr& message);
    explicit MCShareLocationSender(const MCMsgPtr& message) : MCMsgSender(this), message_(message) {}
    ~MCShareLocationSender() override;

    bool shareLocation(platform::ui::Screen* screen);
    std::int32_t doSend() override;
    void doCancelSending() override;
    void setSentResultCode(std::int32_t code) { onSendResult(code); }
    std::int32_t resendWithData(const MCMsgPtr& message);

    void onLocationResponse(const LocationDataPtr& data) override;
    void onLocationError(const LocationError& error) override;
    void onLocationInfoResponse(const LocationDataPtr& data) override;
    void onLocationInfoError(const LocationError& error) override;

private:
    std::int32_t requestInfo(const LocationDataPtr& data);
    std::int32_t internalSendData();
    void releaseServiceLater();

    std::weak_ptr<MCMsg> message_;
    QPointer<platform::ui::Screen> screen_;
    std::unique_ptr<MCLocationService> service_;
};

class MCShareLocationResponder : public MCMsgResponder,
                                 public MIMsgResponderDelegate,
                                 public MILocationInfoResponseDelegate {
public:
    static std::shared_ptr<MCShareLocationResponder> create(const MCMsgPtr& message);
    explicit MCShareLocationResponder(const MCMsgPtr& message) : MCMsgResponder(this), message_(message) {}
    std::int32_t doAccept() override;
    void doReject(std::int32_t) override {}

    void onLocationInfoResponse(const LocationDataPtr& data) override;
    void onLocationInfoError(const LocationError& error) override;

private:
    std::weak_ptr<MCMsg> message_;
    std::unique_ptr<MCLocationService> service_;
};
