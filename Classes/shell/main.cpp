// Start of the process: the command line (`--config FILE`, `--data-dir DIR`), the app's folders and their
// lock, the configuration, the interface language, the look, and the window with its four tabs. The
// window's close, SIGTERM and SIGINT all end in the orderly shutdown. On the first start, the tour covers
// the window until the user leaves it.
#include "Classes/shell/screens/about.h"
#include "Classes/shell/screens/contactlistfilter.h"
#include "Classes/shell/screens/preferences.h"
#include "Classes/shell/screens/walkthrough.h"
#include "Classes/uikit/appearance/jeansstyle.h"
#include "Classes/uikit/artwork/artwork.h"
#include "Classes/uikit/strings/localization.h"
#include "platform/foundation/appfolders.h"
#include "platform/foundation/config.h"
#include "platform/foundation/shutdown.h"
#include "platform/foundation/userdefaults.h"
#include "platform/ui/baritem.h"
#include "platform/ui/navigationstack.h"
#include "platform/ui/screen.h"
#include "platform/ui/tabcontainer.h"
#include "platform/ui/window.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QLabel>
#include <QTextStream>
#include <QVBoxLayout>

namespace {

// The key under which the interface languages are kept; the interface is Russian whatever the system says.
const QString kAppleLanguages = QStringLiteral("AppleLanguages");

// A tab whose screens come with the messenger: it says so instead of showing an empty list.
class ComingScreen : public platform::ui::Screen {
public:
    explicit ComingScreen(const QString& titleKey) { setTitle(uikit::loc(titleKey)); }

    // The settings are reached from the profile tab.
    void offerSettings() {
        auto* item = new platform::ui::BarItem(uikit::loc(QStringLiteral("Preferences")), this);
        item->setObjectName(QStringLiteral("settingsButton"));
        QObject::connect(item, &platform::ui::BarItem::triggered, this, [this] {
            if (navigationStack()) {
                navigationStack()->push(new shell::PreferencesViewController);
            }
        });
        setRightItem(item);
        auto* about = new platform::ui::BarItem(uikit::loc(QStringLiteral("_about_title")), this);
        about->setObjectName(QStringLiteral("aboutButton"));
        QObject::connect(about, &platform::ui::BarItem::triggered, this, [this] {
            if (navigationStack()) {
                navigationStack()->push(new shell::AboutViewController);
            }
        });
        setLeftItem(about);
    }

    // The contact list's filters drop from the top of the window.
    void offerFilters() {
        auto* item = new platform::ui::BarItem(uikit::loc(QStringLiteral("_cl_filter_button")), this);
        item->setObjectName(QStringLiteral("filterButton"));
        QObject::connect(item, &platform::ui::BarItem::triggered, this, [this] {
            shell::ContactListFilterViewController::presentModalWithUrlString(hostWindow());
        });
        setLeftItem(item);
    }

protected:
    void loadView() override {
        auto* layout = new QVBoxLayout(this);
        auto* label = new QLabel(uikit::loc(QStringLiteral("_section_not_ready")), this);
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        label->setObjectName(QStringLiteral("comingLabel"));
        layout->addWidget(label);
    }
};

void fail(const QString& text) {
    QTextStream(stderr) << "tivra: " << text << '\n';
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND")) {
        qputenv("QT_MEDIA_BACKEND", "ffmpeg"); // the other back end cannot start without its plugins
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tivra"));
    QApplication::setApplicationDisplayName(QStringLiteral("Tivra"));
    QApplication::setApplicationVersion(QStringLiteral(TIVRA_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("tivra"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/shell/tivra.svg")));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Tivra, an instant messenger for KVIM and UVO."));
    parser.addHelpOption();
    const QCommandLineOption configOption(
        QStringLiteral("config"), QStringLiteral("Read hosts and keys from FILE."), QStringLiteral("FILE"));
    const QCommandLineOption dataOption(
        QStringLiteral("data-dir"), QStringLiteral("Keep the app's data in DIR instead of the XDG folders."),
        QStringLiteral("DIR"));
    parser.addOption(configOption);
    parser.addOption(dataOption);
    parser.process(app);

    if (parser.isSet(dataOption)) {
        platform::AppFolders::setDataDir(parser.value(dataOption));
    }
    QString error;
    if (!platform::AppFolders::ensureFolders(&error)) {
        fail(error);
        return 1;
    }
    platform::DataFolderLock lock;
    if (!lock.tryLock(&error)) {
        fail(QStringLiteral("the data folder is in use by another Tivra: ") + error);
        return 1;
    }
    if (parser.isSet(configOption) && !platform::Config::loadGlobal(parser.value(configOption), &error)) {
        fail(error);
        return 1;
    }
    platform::Shutdown::instance().installSignalHandlers();
    platform::UserDefaults::standard().setValue(kAppleLanguages, QStringList{QStringLiteral("ru")});
    shell::registerPreferenceDefaults();
    // Written at every start, so the texts that show them follow the running program.
    platform::UserDefaults::standard().setValue(kAppShortVersionKey, QStringLiteral(TIVRA_VERSION));
    platform::UserDefaults::standard().setValue(kAppBuildNumberKey, QStringLiteral(TIVRA_BUILD_NUMBER));

    uikit::Artwork::install();
    uikit::JeansStyle::install();

    platform::ui::Window window;
    window.setObjectName(QStringLiteral("mainWindow"));
    auto* tabs = new platform::ui::TabContainer;
    for (const QString& tab : {QStringLiteral("contacts"), QStringLiteral("chats"), QStringLiteral("calls"),
                               QStringLiteral("profile")}) {
        auto* screen = new ComingScreen(QStringLiteral("tabbar.") + tab);
        if (tab == QLatin1String("profile")) {
            screen->offerSettings();
        } else if (tab == QLatin1String("contacts")) {
            screen->offerFilters();
        }
        auto* stack = new platform::ui::NavigationStack(screen);
        const QImage icon =
            uikit::Artwork::image(QStringLiteral("jeans.tabbar.") + tab, window.devicePixelRatioF());
        const QImage selected = uikit::Artwork::image(
            QStringLiteral("jeans.tabbar.") + tab + QStringLiteral(".selected"), window.devicePixelRatioF());
        tabs->addTab(stack, uikit::loc(QStringLiteral("tabbar.") + tab), QIcon(QPixmap::fromImage(icon)),
                     QIcon(QPixmap::fromImage(selected)));
    }
    window.setRootScreen(tabs);
    window.show();
    if (shell::WalkViewController::shouldPresent()) {
        tabs->present(new shell::WalkViewController, false);
    }

    QObject::connect(&app, &QCoreApplication::aboutToQuit, [] { platform::Shutdown::instance().shutdown(); });
    const int code = QApplication::exec();
    platform::Shutdown::instance().shutdown();
    platform::UserDefaults::standard().synchronize();
    return code;
}
