// A call for the screens' tests: a state that the test moves (announced as the call manager announces
// it), and a record of what the screens asked of the call.
#pragma once

#include "Classes/calls/screens/callcontrol.h"
#include "Classes/calls/voipmanager.h"
#include "platform/foundation/notificationcenter.h"

#include <QStringList>

class FakeCall : public calls::CallControl {
public:
    FakeCall() { setInstance(this); }
    ~FakeCall() override { setInstance(nullptr); }

    void setState(int state) {
        const int old = state_;
        state_ = state;
        platform::NotificationCenter::instance().post(kVoipManagerStateChangedNotification, nullptr,
                                                      {{kVoipNewStateKey, state}, {kVoipOldStateKey, old}});
    }
    // A run of states, each announced.
    void pass(std::initializer_list<int> states) {
        for (int s : states) {
            setState(s);
        }
    }

    int state() const override { return state_; }
    QString buddyPid() const override { return pid; }
    QString buddyDisplayName() const override { return name; }
    QString peerClientVersion() const override { return peerClient; }
    double callDuration() const override { return duration; }
    bool isMute() const override { return muted; }
    bool isSpeak() const override { return speaker; }
    // The engine answers at once unless `answerLater` holds its answers back until answer().
    void mute() override {
        asked << QStringLiteral("mute");
        wantMuted = !wantMuted;
        if (!answerLater) {
            answer();
        }
    }
    void speak() override {
        asked << QStringLiteral("speak");
        wantSpeaker = !wantSpeaker;
        if (!answerLater) {
            answer();
        }
    }
    // The engine's answer: what it was asked, unless `refuse` keeps the devices as they were.
    void answer(bool refuse = false) {
        if (!refuse) {
            muted = wantMuted;
            speaker = wantSpeaker;
        }
        wantMuted = muted;
        wantSpeaker = speaker;
        platform::NotificationCenter::instance().post(kVoipManagerAudioChangedNotification);
    }
    void acceptCall() override { asked << QStringLiteral("accept"); }
    void stopCall() override { asked << QStringLiteral("stop"); }
    void cancelCall() override { asked << QStringLiteral("cancel"); }
    bool startCall(const std::shared_ptr<Buddy>&) override {
        asked << QStringLiteral("start");
        return true;
    }

    QString pid = QStringLiteral("ivan@example.test|mmp|maria@example.test");
    QString name = QStringLiteral("Мария <b>Смирнова</b>");
    QString peerClient;
    double duration = 0;
    bool muted = false;
    bool speaker = false;
    bool wantMuted = false;
    bool wantSpeaker = false;
    bool answerLater = false;
    QStringList asked;

private:
    int state_ = kVoipIdle;
};
