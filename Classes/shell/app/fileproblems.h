// Tells in the window what went wrong with the app's own files: a damaged file set aside (and what took
// its place), the message store that cannot be written for now (a full disk, a lock, a read-only folder)
// and when it works again. Every report of platform::FileIncidents, from start-up on, becomes a
// paragraph of one alert; reports that come while it shows are added to it. Main thread.
#pragma once

#include "platform/foundation/fileincidents.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

namespace platform::ui {
class AlertView;
class Window;
} // namespace platform::ui

namespace shell {

// The window's text for one report (Russian); empty for one that is only logged.
QString fileIncidentText(const platform::FileIncident& incident);

class FileProblemNotices : public QObject {
    Q_OBJECT
public:
    explicit FileProblemNotices(platform::ui::Window* window);
    ~FileProblemNotices() override;

    // Shows what was reported so far, and from now on each new report.
    void start();
    // What the alert shows now (empty when none is shown).
    QStringList shownTexts() const { return shown_; }

private:
    void showPending();

    QPointer<platform::ui::Window> window_;
    QPointer<platform::ui::AlertView> alert_;
    QStringList shown_;
};

} // namespace shell
