// The shell's services without a window: the preference service and its migration, the rating decision,
// the sounds with their settings and delays, the looping system sound and the module that plays them,
// and the push token's way to the accounts.
#include "Classes/services/notifications/pushtokens.h"
#include "Classes/services/sounds/loopsoundprocessor.h"
#include "Classes/services/sounds/soundmanager.h"
#include "Classes/shell/app/ratingprompt.h"
#include "Classes/shell/prefs/preferenceservice.h"
#include "Classes/shell/screens/preferences.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/notificationcenter.h"
#include "platform/services/appmodules.h"
#include "tests/Classes/shell/datafolder.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace shell;
using namespace services;

namespace {

// Asks for the shared object at every call, so no reference to it is carried from one test into
// the next.
platform::UserDefaults& defaults() {
    return platform::UserDefaults::standard();
}

// With the fake clock in place, time moves only when a test advances it, so waits of hours or days
// take no real time. As a member it exists before SetUp and before any service a test creates.
class Prefs : public shell::test::DataFolderTest {
protected:
    platform::FakeClockScope clock_;
};

// The first run clears the count and the range index, asks for a new sign-in and stores the
// version. That stored version makes the second run leave everything alone, so the 5 and the
// cleared flag set in between survive.
TEST_F(Prefs, MigrationResetsTheRatingOnceAndAsksForAFreshSignIn) {
    defaults().setValue(kSentMsgCntKey, 70);
    defaults().setValue(kSentMsgCntRngIndexKey, 1);
    MCPreferenceService service(defaults());
    EXPECT_EQ(service.nSentMessagesCount(), 70u);
    EXPECT_TRUE(MCMigrationService::startMigration(&defaults(), service));
    EXPECT_EQ(service.nSentMessagesCount(), 0u);
    EXPECT_EQ(service.iSentMessagesCountRangeIndex(), 0);
    EXPECT_TRUE(service.isReLoginAfterMigrationRequired());
    EXPECT_EQ(defaults().integer(kPrefVerKey), MCMigrationService::kCurrentVersion);

    service.setNSentMessagesCount(5);
    service.setIsReLoginAfterMigrationRequired(false);
    // The result is true even when there was nothing to migrate. It is false for missing defaults,
    // as the last line shows.
    EXPECT_TRUE(MCMigrationService::startMigration(&defaults(), service));
    EXPECT_EQ(service.nSentMessagesCount(), 5u); // nothing the second time
    EXPECT_FALSE(service.isReLoginAfterMigrationRequired());
    EXPECT_FALSE(MCMigrationService::startMigration(nullptr, service));
}

TEST_F(Prefs, SignOutStoresZerosAndDropsTheCountry) {
    MCPreferenceService service(defaults());
    // The reply is given inside the request, so the country is already stored when
    // applicationWillEnterForeground() returns.
    service.setCountryCodeRequest([](QObject*, auto reply) {
        reply(QVariantMap{{QStringLiteral("countryISO"), QStringLiteral("RU")}});
    });
    service.setNSentMessagesCount(9);
    service.applicationWillEnterForeground();
    EXPECT_EQ(defaults().string(kGeoCodeKey), QStringLiteral("RU"));
    // Nothing is called on the service here; it listens for the sign-out itself. The count stays
    // in the defaults as 0, while the two country keys are removed altogether.
    platform::NotificationCenter::instance().post(kLoginManagerSignedOutNotification);
    EXPECT_EQ(defaults().integer(kSentMsgCntKey), 0);
    EXPECT_FALSE(defaults().contains(kGeoCodeKey));
    EXPECT_FALSE(defaults().contains(kGeoCodeCheckDateKey));
}

TEST_F(Prefs, ACountryCodeIsCheckedAgainSixHoursLaterAndBadRepliesChangeNothing) {
    MCPreferenceService service(defaults());
    // The first reply is a proper code and the second has a number where a string belongs.
    QList<QVariantMap> replies{{{QStringLiteral("countryISO"), QStringLiteral("DE")}},
                               {{QStringLiteral("countryISO"), 5}}};
    int asked = 0;
    service.setCountryCodeRequest([&](QObject*, auto reply) {
        ++asked;
        reply(replies.value(asked - 1));
    });
    service.detectGeoCode();
    EXPECT_EQ(service.geoCode(), QStringLiteral("DE"));
    // The interval is in seconds and the clock takes milliseconds. Detecting asks once and sets
    // the next check; advancing by the interval makes it ask a second time. The bad second reply
    // keeps "DE" and sets no further check, so another interval leaves the count at 2.
    clock_.clock.advance(MCPreferenceService::kGeoCheckIntervalSeconds * 1000);
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(service.geoCode(), QStringLiteral("DE")); // not a string: ignored
    clock_.clock.advance(MCPreferenceService::kGeoCheckIntervalSeconds * 1000);
    EXPECT_EQ(asked, 2); // and no timer after it
}

TEST_F(Prefs, TheRatingIsDueOnceAtFiftySentMessages) {
    MCPreferenceService service(defaults());
    // Counts by listening for the message notification, so it has to be alive while the loop
    // posts, though no method is called on it.
    MCRateUVOService counter(service);
    for (int i = 0; i < 49; ++i) {
        platform::NotificationCenter::instance().post(QStringLiteral("uvo.OnMsgSent"));
    }
    EXPECT_FALSE(MCRateUVOService::shouldRateUVO(service));
    platform::NotificationCenter::instance().post(QStringLiteral("uvo.OnMsgSent"));
    // The question is not a plain query. The first true also disables it, so the second call
    // returns false with the count still at fifty. Call it only where the rating screen will
    // really be shown.
    EXPECT_TRUE(MCRateUVOService::shouldRateUVO(service));
    EXPECT_FALSE(MCRateUVOService::shouldRateUVO(service));
    EXPECT_TRUE(MCRateUVOService::isDisabled(service));
    MCRateUVOService::reset(service);
    EXPECT_EQ(service.nSentMessagesCount(), 0u);
    EXPECT_FALSE(MCRateUVOService::isDisabled(service));
}

TEST_F(Prefs, TheRatingPromptWaitsForDaysLaunchesAndEventsAndStaysSilentWithoutAPage) {
    RatingPrompt prompt(defaults(), QStringLiteral("1.0"), QUrl(QStringLiteral("https://example.test/rate")),
                        {});
    // Built on the same defaults and version as prompt, with an empty address as the one
    // difference.
    RatingPrompt silent(defaults(), QStringLiteral("1.0"), QUrl(), {});
    // Three launches and ten events come first, so that time is the one thing still missing.
    // Advancing the clock by seven days, 604800000 ms, then makes the prompt due.
    for (int i = 0; i < 3; ++i) {
        prompt.appLaunched();
    }
    for (int i = 0; i < 10; ++i) {
        prompt.logSignificantEvent();
    }
    EXPECT_FALSE(prompt.isDue()); // not a week yet
    clock_.clock.advance(7LL * 86400 * 1000);
    EXPECT_TRUE(prompt.isDue());
    EXPECT_FALSE(silent.isDue());
    // A new version starts over.
    RatingPrompt next(defaults(), QStringLiteral("1.1"), QUrl(QStringLiteral("https://example.test/rate")),
                      {});
    next.appLaunched();
    EXPECT_FALSE(next.isDue());
}

// --- sounds ---

struct Played {
    // The back end and all its players write to this one list, so the order of events across them
    // is kept.
    QStringList log;
};

// Keeps "playing" until stop() or finish() is called, since no real sound runs out. A test can
// thus hold a sound in the playing state as long as it likes. The log is borrowed and has to
// outlive the player.
class FakePlayer : public SoundPlayer {
public:
    FakePlayer(QString name, Played* played) : name_(std::move(name)), played_(played) {}
    bool isPlaying() const override { return playing_; }
    void play() override {
        playing_ = true;
        played_->log.append(QStringLiteral("play ") + name_);
    }
    void stop() override {
        playing_ = false;
        played_->log.append(QStringLiteral("stop ") + name_);
    }
    void finish() { playing_ = false; }

private:
    QString name_;
    Played* played_;
    bool playing_ = false;
};

class FakeSounds : public SoundBackend {
public:
    explicit FakeSounds(Played* played) : played_(played) {}
    std::unique_ptr<SoundPlayer> makePlayer(const QString& name, int loops, double volume) override {
        // Leaves a line with the name, the loops and the volume, such as "make busy 1 0.3", so a
        // test can check how a sound was prepared.
        played_->log.append(QStringLiteral("make %1 %2 %3").arg(name).arg(loops).arg(volume));
        return std::make_unique<FakePlayer>(name, played_);
    }
    void vibrate(std::function<void()> completed) override {
        played_->log.append(QStringLiteral("vibrate"));
        // The callback is kept, not run. The test decides when a vibration ends by taking it from
        // the list and calling it.
        completions.append(std::move(completed));
    }
    QList<std::function<void()>> completions;

private:
    Played* played_;
};

class Sounds : public shell::test::DataFolderTest {
protected:
    void SetUp() override {
        DataFolderTest::SetUp();
        registerPreferenceDefaults();
        // backend_ is filled in when the manager runs this factory and stays null until then. The
        // manager owns the object, so the pointer is good only as long as the manager is.
        manager_ = std::make_unique<SoundManager>(defaults(), [this] {
            auto b = std::make_unique<FakeSounds>(&played_);
            backend_ = b.get();
            return b;
        });
        manager_->setBackgroundQuery([this] { return background_; });
    }
    // Leaves out the "make" lines, so the tests compare what was heard and felt without depending
    // on when players were prepared.
    QStringList plays() const {
        QStringList p;
        for (const QString& line : played_.log) {
            if (!line.startsWith(QStringLiteral("make"))) {
                p.append(line);
            }
        }
        return p;
    }
    platform::FakeClockScope clock_;
    Played played_;
    FakeSounds* backend_ = nullptr;
    bool background_ = false;
    // Declared last and therefore destroyed first, while the clock, the log and the background
    // flag that it or its fakes use still exist.
    std::unique_ptr<SoundManager> manager_;
};

// The fake player never finishes by itself, so the second message finds the sound still playing
// and does not start it again. The two requests to vibrate fall together into one, which comes
// after the delay and so follows the sound in the log.
TEST_F(Sounds, IncomingMessagesVibrateOnceForABurstAndPlayOnceWhilePlaying) {
    manager_->playMessageIncoming();
    manager_->playMessageIncoming();
    clock_.clock.advance(SoundManager::kVibrateDelayMs);
    EXPECT_EQ(plays(), (QStringList{QStringLiteral("play message"), QStringLiteral("vibrate")}));
}

TEST_F(Sounds, TheMasterSwitchSilencesSoundsButNotVibrationOrStopping) {
    manager_->playCallIncoming();
    defaults().setValue(kPrefSoundsKey, false);
    manager_->playMessageIncoming();
    // Muting during a ring must still end it.
    manager_->stopCallIncoming();
    clock_.clock.advance(1000);
    // The muted message adds no sound, and the stop goes through although sounds are off. There is
    // no "vibrate" line either, so stopping the ring also leaves no vibration pending.
    EXPECT_EQ(plays(),
              (QStringList{QStringLiteral("play call_in_short"), QStringLiteral("stop call_in_short")}));
    EXPECT_FALSE(manager_->isCallVibrating());
    defaults().setValue(kPrefSoundsKey, true);
    manager_->playMessageIncoming();
    clock_.clock.advance(SoundManager::kVibrateDelayMs);
    EXPECT_TRUE(plays().contains(QStringLiteral("vibrate")));
}

// Both message sounds are dropped in the background, while the busy tone plays once its delay has
// passed. The "make" line shows it prepared with 1 loop at volume 0.3.
TEST_F(Sounds, InTheBackgroundOnlyCallTonesPlay) {
    background_ = true;
    manager_->playMessageIncoming();
    manager_->playMessageOutgoing();
    manager_->playCallBusy();
    clock_.clock.advance(SoundManager::kBusyDelayMs);
    EXPECT_EQ(plays(), QStringList{QStringLiteral("play busy")});
    EXPECT_TRUE(played_.log.contains(QStringLiteral("make busy 1 0.3")));
}

// The waiting tone starts after a delay, and a stop within that delay has to cancel the start. The
// second half lets the delay run out, which shows that the earlier stop does not block a later
// call.
TEST_F(Sounds, StoppingTheWaitingToneBeforeItStartsKeepsItSilent) {
    manager_->playCallOutgoing();
    manager_->stopCallOutgoing();
    clock_.clock.advance(1000);
    EXPECT_TRUE(plays().isEmpty());
    manager_->playCallOutgoing();
    clock_.clock.advance(SoundManager::kOutgoingDelayMs);
    EXPECT_EQ(plays(), QStringList{QStringLiteral("play call_waiting")});
    EXPECT_TRUE(played_.log.contains(QStringLiteral("make call_waiting 0 1")));
}

// Of the calls made here, three reach the trace: the waiting tone's start, its first stop and the
// busy tone's start. The stop before the start, the stop of a ring that never was and the second
// stop leave no line, so every STOP has a START before it.
TEST_F(Sounds, TheTraceTellsWhatStartedAndOnlyStopsOfWhatStarted) {
    QStringList told;
    manager_->setTrace([&told](const QString& sound, bool playing) {
        told.append((playing ? QStringLiteral("START ") : QStringLiteral("STOP ")) + sound);
    });
    manager_->playCallOutgoing();
    manager_->stopCallOutgoing(); // before it began
    manager_->stopCallIncoming(); // never rang
    manager_->playCallOutgoing();
    clock_.clock.advance(SoundManager::kOutgoingDelayMs);
    manager_->stopCallOutgoing();
    manager_->stopCallOutgoing();
    manager_->playCallBusy();
    clock_.clock.advance(SoundManager::kBusyDelayMs);
    EXPECT_EQ(told, (QStringList{QStringLiteral("START call_waiting"), QStringLiteral("STOP call_waiting"),
                                 QStringLiteral("START busy")}));
    EXPECT_EQ(plays(), (QStringList{QStringLiteral("play call_waiting"), QStringLiteral("stop call_waiting"),
                                    QStringLiteral("play busy")}));
}

TEST_F(Sounds, ARingVibratesAgainAfterEachVibrationUntilItStops) {
    manager_->playCallIncoming();
    clock_.clock.advance(SoundManager::kVibrateDelayMs);
    ASSERT_EQ(backend_->completions.size(), 1);
    // The callback is taken off the list before it is called, because calling it can lead to a new
    // entry. It tells the manager that the vibration has ended, and the next one follows after the
    // repeat time plus the usual delay.
    backend_->completions.takeFirst()();
    clock_.clock.advance(SoundManager::kCallVibrateRepeatMs + SoundManager::kVibrateDelayMs);
    ASSERT_EQ(backend_->completions.size(), 1);
    manager_->stopCallIncoming();
    // The vibration under way ends after the ring was stopped. That late completion must not set
    // off another, so the total stays at 2.
    backend_->completions.takeFirst()();
    clock_.clock.advance(5000);
    EXPECT_EQ(plays().count(QStringLiteral("vibrate")), 2);
}

// A looping system sound plays once per completion, keeps to one loop when started twice, and ends
// with the play under way when stopped (also when it is gone before that play ends).
TEST(LoopSound, RepeatsAtEachCompletionUntilStoppedWithOneLoopAtATime) {
    Played played;
    FakeSounds backend(&played);
    std::unique_ptr<SystemSounds> sounds = systemSoundsOf(backend);
    auto loop = std::make_unique<LoopSoundProcessor>(SystemSounds::kVibrateSoundId, *sounds);
    EXPECT_EQ(loop->soundId(), SystemSounds::kVibrateSoundId);
    EXPECT_FALSE(loop->isPlaying());

    loop->startSound();
    // The second start finds the loop running and plays nothing, so just one completion is
    // waiting.
    loop->startSound();
    EXPECT_TRUE(loop->isPlaying());
    ASSERT_EQ(backend.completions.size(), 1);
    // Each completion starts the next play at once. With the first play that makes 1 + 3 = 4
    // vibrations.
    for (int i = 0; i < 3; ++i) {
        backend.completions.takeFirst()();
        ASSERT_EQ(backend.completions.size(), 1);
    }
    EXPECT_EQ(played.log.count(QStringLiteral("vibrate")), 4);

    loop->stopSound();
    // Starting again while the last play is still going on adds no play of its own. The pending
    // completion carries the loop on, which gives the fifth vibration and leaves one completion
    // waiting, not two.
    loop->startSound(); // again before the play under way ended: the same loop goes on
    backend.completions.takeFirst()();
    ASSERT_EQ(backend.completions.size(), 1);
    loop->stopSound();
    // A stop does not cut off the play under way. Its completion arrives here and starts nothing,
    // so the count remains 5.
    backend.completions.takeFirst()();
    EXPECT_TRUE(backend.completions.isEmpty());
    EXPECT_FALSE(loop->isPlaying());
    EXPECT_EQ(played.log.count(QStringLiteral("vibrate")), 5);

    loop->startSound();
    // The processor is destroyed while its sixth play still has a completion outstanding. The back
    // end holds that callback and calls it afterwards, so it must not rely on the processor being
    // there.
    loop.reset();
    backend.completions.takeFirst()(); // after the processor is gone: nothing more plays
    EXPECT_EQ(played.log.count(QStringLiteral("vibrate")), 6);

    // An id that names no sound plays nothing and never completes.
    LoopSoundProcessor unknown(1, *sounds);
    unknown.startSound();
    EXPECT_TRUE(backend.completions.isEmpty());
    EXPECT_EQ(played.log.count(QStringLiteral("vibrate")), 6);
}

// --- push tokens ---

bool multimediaMapped() {
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libQt6Multimedia");
}

// The app's own back end keeps Qt Multimedia and the audio libraries out of the process until a sound
// that exists is prepared.
TEST(SystemSounds, QtMultimediaIsLoadedWithTheFirstSoundThatExists) {
    // A value set from outside is kept. The variable has to be in place before Qt Multimedia is
    // loaded, so this comes before anything else in the test.
    if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND")) {
        qputenv("QT_MEDIA_BACKEND", "ffmpeg"); // as the app sets it
    }
    const QString module = QStringLiteral("tivra_sounds.so");
    // An earlier test in the same process may already have loaded the module. The check that
    // nothing is mapped is made only if it was not loaded, and the missing sound is judged by
    // whether the state stayed the same.
    const bool loadedBefore = platform::services::isAppModuleLoaded(module);
    if (!loadedBefore) {
        EXPECT_FALSE(multimediaMapped());
    }
    std::unique_ptr<SoundBackend> backend = makeSystemSoundBackend();
    // A name without a sound gives a null player and does not load the module.
    EXPECT_EQ(backend->makePlayer(QStringLiteral("no_such_sound"), 1, 1.0), nullptr);
    EXPECT_EQ(platform::services::isAppModuleLoaded(module), loadedBefore);

    // Takes the name and loops from the manager's own table, so the test follows if the resource
    // is renamed.
    const auto spec = SoundManager::spec(SoundManager::Sound::MessageIn);
    std::unique_ptr<SoundPlayer> player =
        backend->makePlayer(QString::fromLatin1(spec.resource), spec.loops, 1.0);
    ASSERT_NE(player, nullptr);
    EXPECT_FALSE(player->isPlaying());
    EXPECT_TRUE(platform::services::isAppModuleLoaded(module));
    EXPECT_TRUE(multimediaMapped());
    player->stop(); // harmless when not playing
}

// Runs the token manager on hooks that answer from the fixture: the accounts from accounts_, the
// switch from pushOn_. Each token sent becomes one line in sent_, so the tests compare who was
// told what, and in which order.
class Tokens : public shell::test::DataFolderTest {
protected:
    Tokens() {
        NotificationTokenManager::Hooks hooks;
        hooks.profilesList = [this] { return accounts_; };
        hooks.pushEnabled = [this] { return pushOn_; };
        hooks.privateText = [] { return QVariant(); };
        hooks.sendToken = [this](const NotificationTokenManager::Account& a, const QString& token,
                                 quint32 timeout, bool enabled, const QString&) {
            // A line holds the account, token, timeout and enabled flag, as in "early 0aff 2592000
            // 0", where the last 0 means not enabled.
            sent_.append(QStringLiteral("%1 %2 %3 %4").arg(a->objectName(), token).arg(timeout).arg(enabled));
        };
        manager_ = std::make_unique<NotificationTokenManager>(hooks);
    }
    NotificationTokenManager::Account account(const QString& name) {
        auto a = std::make_shared<QObject>();
        a->setObjectName(name);
        // The account joins the list that the profiles hook returns, but it is not logged in by
        // this. A test does that separately.
        accounts_.append(a);
        return a;
    }
    QList<NotificationTokenManager::Account> accounts_;
    QStringList sent_;
    bool pushOn_ = false;
    std::unique_ptr<NotificationTokenManager> manager_;
};

// The early account logs in before there is a token, so nothing can be sent yet. When the token
// comes, the account gets it with the switch's value, which is off, hence 0. The late account logs
// in with the token already known and is sent 1, although the switch is still off.
TEST_F(Tokens, EarlyLoginsGetTheSwitchLateOnesGetEnabled) {
    const auto early = account(QStringLiteral("early"));
    platform::NotificationCenter::instance().post(kProfileLoggedInNotification, early.get());
    EXPECT_TRUE(sent_.isEmpty());
    // Two bytes, 0x0a and 0xff, which the manager turns into the text "0aff", keeping the leading
    // zero.
    manager_->tokenReceived(QByteArray::fromHex("0aff"));
    EXPECT_EQ(manager_->tokenString(), QStringLiteral("0aff"));
    const auto late = account(QStringLiteral("late"));
    manager_->profileLogined(late);
    EXPECT_EQ(sent_,
              (QStringList{QStringLiteral("early 0aff 2592000 0"), QStringLiteral("late 0aff 2592000 1")}));
}

// Neither account has logged in, so the arrival of the token sends nothing. Both lines come from
// the switch's notification, which goes through the whole profile list in order and sends the
// switch's value.
TEST_F(Tokens, ThePushSwitchReachesEveryAccount) {
    account(QStringLiteral("a"));
    account(QStringLiteral("b"));
    manager_->tokenReceived(QByteArray::fromHex("01"));
    pushOn_ = false;
    platform::NotificationCenter::instance().post(kPushKeyChangedNotification);
    EXPECT_EQ(sent_, (QStringList{QStringLiteral("a 01 2592000 0"), QStringLiteral("b 01 2592000 0")}));
}

} // namespace
