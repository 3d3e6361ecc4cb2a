// Start of the process: the command line, the app's folders and their lock, the configuration, the
// interface language, the look, the preferences and their migration, the engine, and the window: the
// tour once on the first start, then the new-user screens until an account exists, else the four tabs.
// The window's close, SIGTERM and SIGINT all end in the orderly shutdown: resign, background and
// terminate for the app, then the engine's saves and threads.
#include "Classes/accounts/import/importscreen.h"
#include "Classes/accounts/import/profilesnatcher.h"
#include "Classes/accounts/loginmanager.h"
#include "Classes/accounts/phoneflow/flowscreens.h"
#include "Classes/accounts/registration/kvimregister.h"
#include "Classes/accounts/signinforms.h"
#include "Classes/accounts/signup/webrequest.h"
#include "Classes/accounts/websession/webcookiemakers.h"
#include "Classes/bridge/accounts/objcmmpprofile.h"
#include "Classes/bridge/core/appcore.h"
#include "Classes/bridge/nodes/presencenodes.h"
#include "Classes/bridge/profilesmanager.h"
#include "Classes/bridge/status/profilesstatus.h"
#include "Classes/calls/calllogmanager.h"
#include "Classes/calls/callsapp.h"
#include "Classes/calls/calltestcontrol.h"
#include "Classes/calls/screens/callcontrol.h"
#include "Classes/calls/screens/calllogviewcontroller.h"
#include "Classes/calls/screens/callstatepresenter.h"
#include "Classes/calls/screens/returntocallbar.h"
#include "Classes/chat/conversation/mcmessagepresentationutils.h"
#include "Classes/chat/list/chatsrootviewcontroller.h"
#include "Classes/chat/screen/cameracapturescreen.h"
#include "Classes/chat/screen/chatviewcontroller.h"
#include "Classes/contactlist/addedyou/addedyouviewcontroller.h"
#include "Classes/contactlist/directory/searchuvodirectory.h"
#include "Classes/contactlist/list/contactlistviewcontroller.h"
#include "Classes/contacts/buddy.h"
#include "Classes/filesharing/fileanalytics.h"
#include "Classes/filesharing/filesharingmanager.h"
#include "Classes/filesharing/filesharingsetup.h"
#include "Classes/location/chatlocations.h"
#include "Classes/messages/agents/mctextimagent.h"
#include "Classes/messages/engine/messageengine.h"
#include "Classes/messages/processing/kvmsgprocessingmanager.h"
#include "Classes/messages/push/pushhandler.h"
#include "Classes/messages/storage/mcowner.h"
#include "Classes/messages/storage/mcstoragemanager.h"
#include "Classes/profiles/card/contactcard.h"
#include "Classes/profiles/card/micropostcontroller.h"
#include "Classes/profiles/conference/conferencepicker.h"
#include "Classes/profiles/myinfo/myinfo.h"
#include "Classes/profiles/phones/buddyphonenumbers.h"
#include "Classes/profiles/photos/photosource.h"
#include "Classes/profiles/search/addcontactcontroller.h"
#include "Classes/profiles/search/placesholder.h"
#include "Classes/profiles/search/searchscreens.h"
#include "Classes/services/analytics/analytics.h"
#include "Classes/services/analytics/eventlog.h"
#include "Classes/services/notifications/localnotifications.h"
#include "Classes/services/notifications/pushtokens.h"
#include "Classes/services/sounds/soundmanager.h"
#include "Classes/shell/app/appdelegate.h"
#include "Classes/shell/app/fileproblems.h"
#include "Classes/shell/app/ratingprompt.h"
#include "Classes/shell/app/slowevents.h"
#include "Classes/shell/app/starttrace.h"
#include "Classes/shell/app/startup.h"
#include "Classes/shell/app/tabbar.h"
#include "Classes/shell/app/websessionwiring.h"
#include "Classes/shell/app/whenpainted.h"
#include "Classes/shell/app/windowplacement.h"
#include "Classes/shell/diagnostics/devicelog.h"
#include "Classes/shell/feedback/feedbackscreen.h"
#include "Classes/shell/prefs/preferenceservice.h"
#include "Classes/shell/screens/about.h"
#include "Classes/shell/screens/contactlistfilter.h"
#include "Classes/shell/screens/preferences.h"
#include "Classes/shell/screens/walkthrough.h"
#include "Classes/uikit/appearance/appearancemanager.h"
#include "Classes/uikit/appearance/jeansstyle.h"
#include "Classes/uikit/artwork/artwork.h"
#include "Classes/websession/vavsession.h"
#include "platform/foundation/appfolders.h"
#include "platform/foundation/config.h"
#include "platform/foundation/fileincidents.h"
#include "platform/foundation/networkstate.h"
#include "platform/foundation/secretstore.h"
#include "platform/foundation/shutdown.h"
#include "platform/foundation/userdefaults.h"
#include "platform/ui/language.h"
#include "platform/ui/layoutaudit.h"
#include "platform/ui/style.h"
#include "platform/ui/tabcontainer.h"
#include "platform/ui/warmup.h"
#include "platform/ui/window.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDesktopServices>
#include <QFile>
#include <QJsonDocument>
#include <QPointer>
#include <QTextStream>
#include <QTimer>
#include <algorithm>
#include <climits>
#include <future>
#include <malloc.h>

namespace {

// How many malloc arenas the threads share (see main()).
constexpr int kMallocArenas = 2;
// How long after the first frame the start's freed memory goes back to the system (see main()).
constexpr int kTrimAfterFirstFrameMs = 2000;

void fail(const QString& text) {
    QTextStream(stderr) << "tivra: " << text << '\n';
}

QString configString(const char* section, const char* key) {
    return platform::Config::instance().string(QLatin1String(section), QLatin1String(key));
}

} // namespace

int main(int argc, char** argv) {
    shell::StartTrace::begin();
    // Reading the font configuration takes a few milliseconds and needs nothing else: it runs while
    // the application object is made, and the font database below waits for it.
    const platform::ui::FontConfigurationLoad fontConfiguration;
    // The C library gives each thread that allocates an arena of its own, up to eight per core, and the
    // start's dozen worker threads each keep the freed pieces of their share in theirs: 1.3 MiB more
    // on the welcome screen and 2 to 3 MiB with a contact list than with two arenas for all threads.
    // Small pieces still come from each thread's cache without an arena's lock.
    mallopt(M_ARENA_MAX, kMallocArenas);
    if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND")) {
        qputenv("QT_MEDIA_BACKEND", "ffmpeg"); // the other back end cannot start without its plugins
    }
    shell::Application app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tivra"));
    QApplication::setApplicationDisplayName(QStringLiteral("Тивра")); // as the interface names it
    QApplication::setApplicationVersion(QStringLiteral(TIVRA_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("tivra"));
    QString error;
    // The command line and the configuration are checked before any thread starts or anything is
    // written: a refusal leaves nothing behind, sends nothing and ends with status 1.
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Tivra, an instant messenger for KVIM and UVO."));
    const QCommandLineOption helpOption = parser.addHelpOption();
    const QCommandLineOption versionOption = parser.addVersionOption();
    const QCommandLineOption configOption(
        QStringLiteral("config"), QStringLiteral("Read hosts and keys from FILE."), QStringLiteral("FILE"));
    const QCommandLineOption dataOption(
        QStringLiteral("data-dir"), QStringLiteral("Keep the app's data in DIR instead of the XDG folders."),
        QStringLiteral("DIR"));
    const QCommandLineOption tokenOption(
        QStringLiteral("push-token"), QStringLiteral("Act as if the push service gave the device token HEX."),
        QStringLiteral("HEX"));
    const QCommandLineOption payloadOption(
        QStringLiteral("push-payload"),
        QStringLiteral("Start as if opened from the push payload in FILE (JSON)."), QStringLiteral("FILE"));
    parser.addOptions({configOption, dataOption, tokenOption, payloadOption});
    if (!parser.parse(QCoreApplication::arguments())) {
        fail(parser.errorText());
        return 1;
    }
    // Both end the process at once, before any worker runs.
    if (parser.isSet(helpOption)) {
        parser.showHelp(0);
    }
    if (parser.isSet(versionOption)) {
        parser.showVersion();
    }
    if (!parser.positionalArguments().isEmpty()) {
        fail(QStringLiteral("unexpected argument \"%1\"").arg(parser.positionalArguments().constFirst()));
        return 1;
    }
    if (parser.isSet(dataOption) && parser.value(dataOption).trimmed().isEmpty()) {
        fail(QStringLiteral("--data-dir: the folder name is empty"));
        return 1;
    }
    if (parser.isSet(configOption) && !platform::Config::loadGlobal(parser.value(configOption), &error)) {
        fail(error);
        return 1;
    }
    if (parser.isSet(dataOption)) {
        platform::AppFolders::setDataDir(parser.value(dataOption));
    }
    if (!platform::AppFolders::ensureFolders(&error)) {
        fail(error);
        return 1;
    }
    platform::DataFolderLock lock;
    if (!lock.tryLock(&error)) {
        fail(error);
        return 1;
    }
    if (lock.isReadOnly()) {
        // The app still starts, to show what it has; the window tells that nothing will be kept.
        fail(QStringLiteral("the data folder %1 is read-only: nothing will be saved")
                 .arg(platform::AppFolders::dataDir()));
        platform::FileIncident incident;
        incident.kind = platform::FileIncident::Kind::Unavailable;
        incident.path = platform::AppFolders::dataDir();
        incident.reason = QStringLiteral("it is read-only");
        platform::FileIncidents::report(incident);
    }
    QVariantMap launchPayload;
    if (parser.isSet(payloadOption)) {
        QFile file(parser.value(payloadOption));
        if (!file.open(QIODevice::ReadOnly)) {
            fail(QStringLiteral("cannot read the push payload: ") + file.errorString());
            return 1;
        }
        launchPayload = QJsonDocument::fromJson(file.readAll()).toVariant().toMap();
    }

    // Finding the keyring takes a bus round trip or two (or starting a bus): its worker does that while
    // the folders, settings and store are set up.
    platform::SecretStore::instance().prefetch();
    // The font database is loaded, and the fallback faces of its families found, on a worker while this
    // thread reads the settings and starts the engine; then, once the engine tells that the first screen is
    // the contact list, the pictures of that screen are drawn there (the bars, the tabs, the connection
    // banner's spinner, a contact's default picture and status), or the tour's first page picture when
    // the tour comes first.
    const qreal scale = app.devicePixelRatio();
    std::promise<QStringList> firstPictures;
    platform::ui::Warmup warmup({
        [&fontConfiguration] {
            fontConfiguration.wait();
            // Font engines are kept per thread, so engines made here would serve no screen, and each
            // holds the font database's lock that the main thread waits for. What the threads share
            // is the font list and the families' fallback faces: the scheme's font names fallbacks, as
            // the application's font does, so matching it asks the font configuration for each
            // script's fallbacks, which the process keeps.
            platform::ui::warmFonts({uikit::schemeTextFont()});
        },
        [] { shell::StartTrace::mark("fonts ready"); },
        [scale, answer = firstPictures.get_future().share()] {
            uikit::Artwork::prepare(answer.get(), scale);
        },
    });
    // Answered once, whichever way main() goes on, before the worker is waited for.
    struct Answer {
        std::promise<QStringList>& promise;
        bool given = false;
        void give(const QStringList& value) {
            if (!given) {
                given = true;
                promise.set_value(value);
            }
        }
        ~Answer() { give({}); }
    } firstPicturesAnswer{firstPictures};
    shell::StartTrace::mark("application");

    platform::Shutdown::instance().installSignalHandlers();
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    // What the start sets in the defaults is written once, after its first frame (below).
    defaults.holdSaves();
    defaults.setValue(shell::kAppleLanguagesKey, QStringList{QStringLiteral("ru")});
    defaults.synchronize();
    platform::ui::installInterfaceLanguage();

    shell::StartTrace::mark("folders");
    // What the app sets up before anything else reads it.
    uikit::JeansStyle::install();
    uikit::Artwork::install();
    platform::NetworkState::deferSystemBackend(); // followed once the first screen is drawn, below
    platform::NetworkState::instance();
    shell::MCPreferenceService& preferences = shell::MCPreferenceService::sharedInstance();
    shell::MCMigrationService::startMigration(&defaults, preferences);
    // The country the machine is in comes from the sign-up service's geo-IP request. Its request
    // object builds the request and starts no transfer, so no country arrives.
    preferences.setCountryCodeRequest([](QObject*, std::function<void(std::optional<QVariantMap>)> reply) {
        accounts::WEBRequest::Delegate answer{
            [reply](const std::optional<QVariantMap>& response) { reply(response); },
            [reply](const QString&) { reply(std::nullopt); },
            {}};
        const std::unique_ptr<accounts::WEBRequest> request =
            accounts::WEBRequestHelpers::sharedInstance().sendCurrentCountryCodeRequestAsync(
                std::move(answer));
        if (!request || request->sendRequest() != 0) {
            reply(std::nullopt);
        }
    });
    shell::registerFirstDefaults(defaults, configString("uvo", "api"), configString("uvo", "auth"));
    shell::applyPackagedSettings(defaults);
    shell::pruneEmptyAccounts(defaults);

    // The engine: both networks, the message store and the stored accounts; its web-session requests go
    // through the sign-in service client.
    shell::StartTrace::mark("look and preferences");
    accounts::installWebCookieMakers();
    filesharing::installFileSharing();
    fileanalytics::setReporter(
        {[](const QString& category, const QString& action, const QString& label, qint64 value) {
             services::analytics::UVOGANManager::trackEvent(category, action, label,
                                                            int(std::min<qint64>(value, INT_MAX)));
         },
         [](const QString& type, const QString& subType, const QVariantMap& info) {
             services::analytics::EventLogManager::logFileSharingEventOfType(type, subType, info);
         },
         [] { return services::analytics::networkStatusText(); }});
    calls::installAppWiring();
    location::installLocation(
        [](const QString& category, const QString& action, const QString& label, int value) {
            services::analytics::UVOGANManager::trackEvent(category, action, label, value);
        },
        [](const QString& page) { services::analytics::UVOGANManager::trackPageView(page); });
    shell::installWebSessionHooks(preferences);
    VavSession::installDefaultSession();
    // The stored accounts take their passwords just before the window shows: the keyring's answer
    // (a bus to find first, without a desktop session's) comes while the screens are made.
    AppCore::Options coreOptions;
    coreOptions.deferStoredPasswords = true;
    AppCore::start(coreOptions);
    if (ProfilesManager::shared()->profilesCount() > 0) {
        firstPicturesAnswer.give(
            {QStringLiteral("jeans.navbar"), QStringLiteral("jeans.side"), QStringLiteral("jeans.plus"),
             QStringLiteral("jeans.tabbar"), QStringLiteral("jeans.tabbar.selection"),
             QStringLiteral("jeans.tabbar.contacts.selected"), QStringLiteral("jeans.tabbar.chats"),
             QStringLiteral("jeans.tabbar.calls"), QStringLiteral("jeans.tabbar.profile"),
             QStringLiteral("tabbar_profile_online"), QStringLiteral("tabbar_profile_online_selected"),
             QStringLiteral("connecting_spinner"), QStringLiteral("status_kvim_offline"),
             QStringLiteral("status_kvim_offline_tr"), QStringLiteral("ava_mono@2x")});
    } else if (shell::WalkViewController::shouldPresent()) {
        firstPicturesAnswer.give({shell::WalkViewController::defaultSlides().constFirst().image});
    } else {
        firstPicturesAnswer.give({});
    }
    filesharing::startFileSharing([](const QImage& image, bool isVideo) {
        return MCMessagePresentationUtils::thumbnailOfImage(image, isVideo);
    });
    shell::StartTrace::mark("engine");

    TIVRA_DEVICE_LOG(QStringLiteral("main -> APP STARTED"));
    shell::installCrashHandlers(platform::AppFolders::documentsPath(QStringLiteral("crash-report.txt")),
                                VoipManager::version(), [] { KVMsgProcessingManager::save(); });
    services::analytics::MCInstallTrackerService::setCurrencyCode(QStringLiteral("USD"));
    shell::registerSecondDefaults(defaults);
    services::registerPreferenceDefaults();
    shell::writeVersions(defaults, QStringLiteral(TIVRA_VERSION), QStringLiteral(TIVRA_BUILD_NUMBER));
    // The id stays on this machine, like every report. The account is not held: the engine owns it.
    const QString firstUid = [] {
        const AccountPtr first = ProfilesManager::shared()->profileAtIndex(0);
        return first ? first->uid() : QString();
    }();
    const QString analyticsId =
        shell::analyticsUserId(firstUid, configString("analytics", "salt").toLatin1());
    services::analytics::EventLogManager::logGeneralEventOfType(
        QStringLiteral("Session"), QStringLiteral("Started"), {{QStringLiteral("user"), analyticsId}});

    shell::StartTrace::mark("defaults");
    platform::ui::Window window;
    window.setObjectName(QStringLiteral("mainWindow"));

    services::SoundManager& sounds = services::SoundManager::sharedManager();
    shell::ZorrimAppDelegate::Hooks hooks = shell::ZorrimAppDelegate::engineHooks();
    hooks.processPushNotification = [](const QVariantMap& payload, bool active) {
        if (KVMessageEngine* engine = AppCore::engine(); engine && engine->pushHandler()) {
            engine->pushHandler()->processPushNotification(payload, active);
        }
    };
    hooks.savePreferences = [&preferences] { preferences.applicationDidEnterBackground(); };
    hooks.foregroundChecks = [&preferences] { preferences.applicationWillEnterForeground(); };
    shell::ZorrimAppDelegate delegate(hooks, defaults);
    sounds.setBackgroundQuery([&delegate] { return delegate.isInBackground(); });
    delegate.setSoundManager(&sounds);
    MCFileSharingManager::defaultManager()->setLinkSentSound(
        [] { services::SoundManager::sharedManager().playMessageOutgoing(); });
    services::LocalNotificationCenter notifications(services::makeDBusNotificationBackend());
    delegate.setNotificationCenter(&notifications);
    if (KVMessageEngine* engine = AppCore::engine(); engine && engine->localNotifier()) {
        engine->localNotifier()->setPresenter(&delegate);
    }
    QObject::connect(&notifications, &services::LocalNotificationCenter::tapped, &delegate,
                     &shell::ZorrimAppDelegate::didReceiveLocalNotification);
    shell::RatingPrompt rating(
        defaults, QStringLiteral(TIVRA_VERSION),
        platform::Config::instance().url(QStringLiteral("app"), QStringLiteral("rate")), {});
    rating.appLaunched();
    QObject::connect(&rating, &shell::RatingPrompt::rateRequested,
                     [](const QUrl& page) { QDesktopServices::openUrl(page); });
    delegate.setRatingPrompt(&rating);
    services::NotificationTokenManager::sharedInstance();
    services::PushService push;
    delegate.setPushService(&push);
    // A token or a payload given at launch may sign an account in at once.
    if (parser.isSet(tokenOption) || !launchPayload.isEmpty()) {
        AppCore::finishStart();
    }
    if (parser.isSet(tokenOption)) {
        push.injectToken(QByteArray::fromHex(parser.value(tokenOption).toLatin1()));
    }
    // A payload given at launch is handed on before the window shows; otherwise none is kept.
    if (!launchPayload.isEmpty()) {
        delegate.didReceiveRemoteNotification(launchPayload);
    } else if (KVMessageEngine* engine = AppCore::engine(); engine && engine->pushHandler()) {
        engine->pushHandler()->clearStoredPushNotification();
    }

    // What the screens of one area open in another's.
    ContactListViewController::setShowFiltersHandler([](platform::ui::Screen* from) {
        shell::ContactListFilterViewController::presentModalWithUrlString(from ? from->hostWindow()
                                                                               : nullptr);
    });
    const auto pushChat = [](const std::shared_ptr<Buddy>& buddy, platform::ui::Screen* from, bool animated,
                             bool fromChats) {
        if (!buddy || !from || !from->navigationStack()) {
            return false;
        }
        chatscreen::ChatViewController::Options options;
        options.openedFromChats = fromChats;
        from->navigationStack()->push(new chatscreen::ChatViewController(buddy, options), animated);
        return true;
    };
    ContactListViewController::setOpenChatHandler(
        [pushChat](const std::shared_ptr<Buddy>& buddy, platform::ui::Screen* from) {
            return pushChat(buddy, from, true, false);
        });
    ChatsRootViewController::setOpenChatHandler(
        [pushChat](const std::shared_ptr<Buddy>& buddy, platform::ui::Screen* from, bool animated) {
            return pushChat(buddy, from, animated, true);
        });
    ChatsRootViewController::setOpenedChatPidHandler([](platform::ui::Screen* top) {
        auto* chat = qobject_cast<chatscreen::ChatViewController*>(top);
        return chat && chat->chatBuddy() ? chat->chatBuddy()->pid() : QString();
    });
    ChatsRootViewController::setLockTabBarHandler(
        [&delegate](bool locked) { delegate.setLockTabbar(locked); });
    ChatsRootViewController::setEventLogger(
        [](const QString& type, const QString& subType, const QVariantMap& info) {
            services::analytics::EventLogManager::logGeneralEventOfType(type, subType, info);
        });
    MCTextImAgent::setEventLogger([](const QString& type, const QString& subType, const QVariantMap& info) {
        services::analytics::EventLogManager::logGeneralEventOfType(type, subType, info);
    });
    chatscreen::ChatViewController::setUsageReporter(
        {[](const QString& type, const QString& subType, const QVariantMap& info) {
             services::analytics::EventLogManager::logGeneralEventOfType(type, subType, info);
         },
         [](const QString& category, const QString& action) {
             services::analytics::UVOGANManager::trackEvent(category, action, QString());
         },
         [](const QString& page) { services::analytics::UVOGANManager::trackPageView(page); },
         [](const QString& category, const QString& action, const QString& label) {
             services::analytics::UVOGANManager::trackEvent(category, action, label);
         },
         [](const QString& type, const QString& subType, const QVariantMap& info) {
             services::analytics::EventLogManager::logFileSharingEventOfType(type, subType, info);
         }});
    ProfilesStatus::setEventLogger([](const QString& type, const QString& subType, const QVariantMap& info) {
        services::EventLog::logGeneralEvent(type, subType, info);
    });
    // The settings' hidden action: sample data of the previous version, imported at the next start.
    shell::PreferencesViewController::setSampleDataAction([] {
        if (!accounts::KVTivraProfileSnatcher::_testGen()) {
            qWarning("the previous version's sample data could not be written");
        }
    });
    // The profile screens' photos come from the chat's camera.
    profiles::PhotoSource::setCamera(
        {chatcamera::cameraAvailable, [](platform::ui::Screen* from, std::function<void(const QImage&)> taken,
                                         std::function<void()> cancelled) {
             std::unique_ptr<chatcamera::Camera> camera = chatcamera::openCamera();
             if (!camera || !from) {
                 cancelled();
                 return;
             }
             // The screen leaves as soon as it has answered.
             auto shown = std::make_shared<QPointer<platform::ui::Screen>>();
             chatscreen::CameraCaptureScreen::Callbacks callbacks;
             callbacks.photoTaken = [shown, taken](const QImage& photo) {
                 if (*shown) {
                     (*shown)->dismiss(true);
                 }
                 taken(photo);
             };
             callbacks.cancelled = [shown, cancelled] {
                 if (*shown) {
                     (*shown)->dismiss(true);
                 }
                 cancelled();
             };
             auto* capture =
                 new chatscreen::CameraCaptureScreen(chatscreen::CameraCaptureScreen::Mode::Photo,
                                                     std::move(camera), QString(), std::move(callbacks));
             *shown = capture;
             from->present(capture, true);
         }});
    // Cards, people search and adding people.
    Buddy::setPlaceNames([](int id) { return profiles::PlacesHolder::sharedInstance().placeForId(id); });
    const auto card = [](const std::shared_ptr<Buddy>& buddy) -> platform::ui::Screen* {
        return profiles::ProfileInfoViewController::viewControllerForBuddy(buddy);
    };
    ContactListViewController::setCardFactory(card);
    AddedYouViewController::setCardFactory(card);
    SearchUvoDirectoryViewController::setCardFactory(card);
    profiles::ProfileInfoViewController::setChatScreenFactory(
        [](const std::shared_ptr<Buddy>& buddy) -> platform::ui::Screen* {
            return new chatscreen::ChatViewController(buddy);
        });
    const auto searchFriends = [](platform::ui::Screen* from) {
        if (from) {
            profiles::SearchFriendsViewController::showWithNavigationController(from->navigationStack());
        }
    };
    ContactListViewController::setAddContactHandler(searchFriends);
    ContactListViewController::setLockTabBarHandler(
        [&delegate](bool locked) { delegate.setLockTabbar(locked); });
    ContactListViewController::setEventLogger(
        [](const QString& type, const QString& subType, const QVariantMap& info, bool skipNext) {
            services::analytics::EventLogManager::logGeneralEventOfType(type, subType, info);
            if (skipNext) {
                services::analytics::EventLogManager::disableNextEvent();
            }
        });
    ChatsRootViewController::setFriendsSearchHandler(searchFriends);
    chatscreen::ChatViewController::setMicropostEntryMaker(
        [] { return new profiles::KVModalMicropostController; });
    chatscreen::ChatViewController::setContactInfoHandler(
        [](const std::shared_ptr<Buddy>& buddy, platform::ui::Screen* from) {
            profiles::ProfileInfoViewController* info =
                profiles::ProfileInfoViewController::viewControllerForBuddy(buddy);
            if (!info || !from || !from->navigationStack()) {
                delete info;
                return;
            }
            info->setCalledFromChat(true);
            from->navigationStack()->push(info, true);
        });
    chatscreen::ChatViewController::setAddContactHandler(
        [](const std::shared_ptr<Buddy>& buddy, platform::ui::Screen* from) {
            if (!from) {
                return;
            }
            auto* add = from->findChild<profiles::AddContactController*>();
            if (!add) {
                add = new profiles::AddContactController(from);
            }
            add->setBuddy(buddy);
            add->setUseBuddyProfileOnly(true);
            add->show();
        });
    chatscreen::ChatViewController::setAddParticipantsHandler(
        [](const std::shared_ptr<Buddy>& conference, platform::ui::Screen* from) {
            profiles::KVIMConfernceAddViewController* picker =
                profiles::KVIMConfernceAddViewController::initForAddParticipants(conference);
            if (!picker || !from || !from->navigationStack()) {
                delete picker;
                return;
            }
            picker->setDelegate(profiles::KVIMConfernceAddViewController::addingTo(conference));
            from->navigationStack()->push(picker, true);
        });
    chatscreen::ChatViewController::setPhoneNumberChooser([](const std::shared_ptr<Buddy>& buddy,
                                                             platform::ui::Screen* from,
                                                             std::function<void(const QString&)> chosen) {
        if (!from) {
            return;
        }
        // One manager for each choice; the chat owns it until it is answered.
        auto* manager = new profiles::BuddyPhoneNumbersManager(buddy, from);
        QPointer<platform::ui::Screen> screen(from);
        manager->navigationStack = [screen] { return screen ? screen->navigationStack() : nullptr; };
        manager->didChoosePhoneNumber = [manager, chosen = std::move(chosen)](const QString& number) {
            chosen(number);
            manager->deleteLater();
        };
        manager->didCancel = [manager] { manager->deleteLater(); };
        manager->showPhoneNumberSelectMenu();
    });
    profiles::AddContactController::installResultAlerts();
    accounts::installAccountFlowScreens();
    accounts::AccountKVIMViewController::setRegisterScreenFactory(
        []() -> platform::ui::Screen* { return new accounts::KvimRegisterViewController; });
    profiles::MyInfoViewController::setFeedbackScreenFactory(
        [] { return new shell::KVFeedbackViewController; });
    profiles::MyInfoViewController::setSettingsScreenFactory(
        [] { return new shell::PreferencesViewController; });
    profiles::MyInfoViewController::setAboutScreenFactory([] { return new shell::AboutViewController; });

    // Calls: the buttons of the list, the card, the chat and the call log start a call; the presenter
    // rings and shows the call screen; the bar in the tabs leads back to a running call.
    const auto startCall = [](const std::shared_ptr<Buddy>& buddy) {
        return calls::CallControl::instance().startCall(buddy);
    };
    ContactListViewController::setCallHandler(
        [startCall](const std::shared_ptr<Buddy>& buddy) { startCall(buddy); });
    profiles::ProfileInfoViewController::setCallHandler(
        [startCall](const BuddyPtr& buddy) { startCall(buddy); });
    chatscreen::ChatViewController::setCallHandler(
        [startCall](const std::shared_ptr<Buddy>& buddy) { startCall(buddy); });
    calls::CallLogViewController::setCallHandler(startCall);
    calls::VOIPController::Environment callScreens;
    callScreens.sounds = &sounds;
    sounds.setTrace(calls::testControlSoundTrace()); // only under the end-to-end tests' call control
    callScreens.notifications = &notifications;
    callScreens.isAppActive = [&delegate] {
        return delegate.state() == shell::ZorrimAppDelegate::State::Active;
    };
    callScreens.openChat = [](const std::shared_ptr<Buddy>& buddy) {
        platform::ui::TabContainer* tabs = accounts::LoginManager::sharedInstance()->tabBarController();
        auto* stack = tabs ? qobject_cast<platform::ui::NavigationStack*>(tabs->selectedScreen()) : nullptr;
        if (!stack) {
            return;
        }
        if (qobject_cast<chatscreen::ChatViewController*>(stack->top())) {
            stack->pop(false);
        }
        stack->push(new chatscreen::ChatViewController(buddy), false);
    };
    calls::VOIPController callPresenter(calls::CallControl::instance(), callScreens);

    shell::StartTrace::mark("app delegate");
    auto* login = accounts::LoginManager::sharedInstance();
    // The signed-in web user's owner keeps its settings in the documents' keyed storage, which lives as
    // long as the process (the owner may go as late as the sign-in manager does) and is saved at the end.
    login->appHooks().makeOwner = [](const QString& yavId) {
        static MCStorageManager* storage = [] {
            auto* made = new MCStorageManager(platform::AppFolders::documents());
            QObject::connect(qApp, &QCoreApplication::aboutToQuit, made, &MCStorageManager::saveAllStorages);
            return made;
        }();
        return std::make_unique<MCOwner>(*storage, yavId);
    };
    // The flow's sign-in and sign-out act on the default web session; its first tab's root is the list.
    {
        const shell::SignInActions actions = shell::signInActions(preferences);
        accounts::LoginManager::AppHooks& hooks = login->appHooks();
        hooks.signIn = actions.signIn;
        hooks.signOn = actions.signOn;
        hooks.signInAfterPhoneRegistration = actions.signInAfterPhoneRegistration;
        hooks.signOut = actions.signOut;
        hooks.makeContactList = [] { return new ContactListViewController; };
        hooks.isContactList = [](const platform::ui::Screen* screen) {
            return qobject_cast<const ContactListViewController*>(screen) != nullptr;
        };
    }
    login->setHost(&window, [&window, &delegate] {
        shell::TabScreens screens;
        screens.contacts = [] { return new ContactListViewController; };
        screens.chats = [] { return new ChatsRootViewController; };
        if (KVMessageEngine* engine = AppCore::engine(); engine && engine->store()) {
            screens.calls = [] { return new calls::CallLogViewController(CallLogManager::shared()); };
        }
        screens.profile = [] { return new profiles::MyInfoViewController; };
        // Each tab's own bar back to a running call.
        screens.makeStack = [](platform::ui::Screen* root) {
            return new calls::VOIPBarViewController(calls::CallControl::instance(), root);
        };
        platform::ui::TabContainer* tabs = shell::setupTabBar(&window, screens);
        delegate.attach(&window, tabs);
        return tabs;
    });
    // The previous version's accounts are made before the window chooses its first screen.
    accounts::KVTivraProfileSnatcher::startImport();
    if (ProfilesManager::shared()->profilesCount() > 0) {
        login->showTabBarController();
        // While its folders remain, the import's progress covers the contact list once a run.
        if (accounts::KVImportViewController::shouldShow()) {
            if (platform::ui::TabContainer* tabs = login->tabBarController()) {
                if (auto* contacts = qobject_cast<platform::ui::NavigationStack*>(tabs->screenAt(0))) {
                    contacts->push(new accounts::KVImportViewController(tabs), false);
                }
            }
        }
    } else {
        login->showNewUserController(true);
    }
    shell::StartTrace::mark("screens");
    const auto listDrawn = [&window] {
        const auto* list = window.findChild<ContactListViewController*>();
        return list && list->tableView() && !list->tableView()->visibleCells().isEmpty();
    };
    // What the first screen does not need waits until it is drawn (the contact list with its rows, or
    // the welcome screens), and at most a second: the window's icon (its picture is rendered at every
    // size the window system takes) and the system's network state (its back ends load a dozen
    // libraries; until then the network counts as reachable, as it does without a back end), and the
    // location-sharing manager, whose controller, while the contact list sorts by distance, starts the
    // position source, whose module would otherwise load during the start. Watched before the start's
    // own marks, so that they are written first.
    const bool signedIn = ProfilesManager::shared()->profilesCount() > 0;
    shell::whenPainted(
        &window, [signedIn, listDrawn] { return !signedIn || listDrawn(); },
        [] {
            QApplication::setWindowIcon(QIcon(QStringLiteral(":/shell/tivra.svg")));
            platform::NetworkState::instance().followSystem();
            location::startLocationSharing();
        },
        1000);
    // The accounts' change sets that reach this thread while the first frame is drawn wait for it (the
    // buddies of the stored lists are in it already).
    ContactListChangesHandler::instance()->hold();
    shell::whenPainted(
        &window, [] { return true; },
        [&defaults] {
            ContactListChangesHandler::instance()->release();
            defaults.releaseSaves();
        },
        1000);
    shell::StartTrace::markWhenPainted(&window, "first frame", [] { return true; });
    shell::StartTrace::markWhenPainted(&window, "contact list on screen", listDrawn);
    AppCore::finishStart();
    platform::ui::LayoutAudit::startFromEnvironment(); // scripted walks only
    shell::WindowPlacement::restore(window);
    window.show();
    // The start frees much of what it built on its way (the stored and the server's contact lists as
    // read, the records of the list's packet, the pictures' drawings), in the middle of the heap, where
    // the allocator keeps it: with 2,000 contacts 0.5 to 1.5 MiB. It goes back once, when the start's
    // work has settled.
    shell::whenPainted(
        &window, [] { return true; },
        [] { QTimer::singleShot(kTrimAfterFirstFrameMs, [] { malloc_trim(0); }); }, 1000);
    // What went wrong with the data folder's files, from the start on, once the first frame is drawn.
    shell::FileProblemNotices fileNotices(&window);
    shell::whenPainted(
        &window, [] { return true; }, [&fileNotices] { fileNotices.start(); }, 1000);
    if (shell::WalkViewController::shouldPresent() && window.rootScreen()) {
        window.rootScreen()->present(new shell::WalkViewController, false);
    }
    // First shown: the app becomes active once the first frame is drawn, unless the window became active
    // or went to the background before. Becoming active asks every account whether it is connected,
    // which waits for each account's thread while it still reads its stored contact list; the first
    // frame is drawn meanwhile instead of after that wait.
    shell::whenPainted(
        &window, [] { return true; },
        [&delegate] {
            if (!delegate.isBackgroundTaskOpen() &&
                delegate.state() == shell::ZorrimAppDelegate::State::NotRunning) {
                delegate.applicationDidBecomeActive();
            }
        },
        1000);

    // Close, SIGTERM and SIGINT: the app says goodbye first, then the engine saves and stops.
    platform::Shutdown::instance().addStep(platform::ShutdownPhase::WillTerminate, QStringLiteral("app"),
                                           [&delegate] { delegate.terminate(); });
    // The screens go before the engine: they hold contacts whose core objects the engine ends.
    platform::Shutdown::instance().addStep(
        platform::ShutdownPhase::WillTerminate, QStringLiteral("screens"), [&window] {
            if (QWidget* focused = QApplication::focusWidget()) {
                focused->clearFocus();
            }
            shell::WindowPlacement::save(window);
            window.hide();
            for (platform::ui::Screen* screen :
                 window.findChildren<platform::ui::Screen*>(QString(), Qt::FindDirectChildrenOnly)) {
                delete screen;
            }
        });
    QObject::connect(&window, &platform::ui::Window::closeRequested, &app, [] {
        platform::Shutdown::instance().shutdown();
        QApplication::quit();
    });
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [] { platform::Shutdown::instance().shutdown(); });
    const int code = QApplication::exec();
    platform::Shutdown::instance().shutdown();
    // Focus leaves the screens while they are whole, not from inside their destructors, where focus
    // handlers would meet half-destroyed forms.
    if (QWidget* focused = QApplication::focusWidget()) {
        focused->clearFocus();
    }
    defaults.releaseSaves();
    return code;
}
