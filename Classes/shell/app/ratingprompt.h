// The rating request that users see: once the app has been in use for 7 days, launched 3 times and 10
// significant events were counted, it asks (in the window) whether to rate it; "later" asks again 3 days
// on, and each new version starts over. Never at launch; silent without a configured rating page
// ("[app] rate"). Main thread only.
#pragma once

#include <QObject>
#include <QPointer>
#include <QUrl>

namespace platform {
class UserDefaults;
namespace ui {
class Window;
}
} // namespace platform

namespace shell {

class RatingPrompt : public QObject {
    Q_OBJECT
public:
    struct Settings {
        int daysUntilPrompt = 7;
        int usesUntilPrompt = 3;
        int significantEventsUntilPrompt = 10;
        int daysBeforeReminding = 3;
    };
    RatingPrompt(platform::UserDefaults& defaults, QString version, QUrl ratePage, Settings settings,
                 QObject* parent = nullptr);

    // Counts a launch (at start-up).
    void appLaunched();
    void logSignificantEvent();
    bool isDue() const;
    // Asks in `window`; the answer is stored.
    void prompt(platform::ui::Window* window);
    bool isShowing() const { return !alert_.isNull(); }

Q_SIGNALS:
    // The user chose to rate: the page to open.
    void rateRequested(const QUrl& page);

private:
    void startVersionIfNeeded();

    platform::UserDefaults& defaults_;
    QString version_;
    QUrl page_;
    Settings settings_;
    QPointer<QObject> alert_;
};

} // namespace shell
