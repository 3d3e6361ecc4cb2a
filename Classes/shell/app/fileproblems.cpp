/*
 * Turns reports about the app's own files into localized paragraphs and gathers them in one alert.
 * A report raised on any thread only wakes the main thread through a queued call; the main thread
 * then drains the pending reports, words each by its kind and file name, and either opens an alert
 * or extends the one on screen. A file-level pointer names the instance that the wake-up reaches,
 * so start() has to run before reports are shown, and the destructor withdraws both pointer and
 * listener.
 */
#include "Classes/shell/app/fileproblems.h"

#include "Classes/uikit/strings/localization.h"
#include "platform/ui/alert.h"
#include "platform/ui/window.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace shell {

namespace {

using platform::FileIncident;
using uikit::loc;

// The one instance that reports reach (main thread).
FileProblemNotices* current = nullptr;

// What the file is to the user, by its name.
QString fileLabel(const QString& path) {
    const QString name = QFileInfo(path).fileName();
    // The tables hold string keys and not finished texts: they are built once, while loc() runs on
    // each call. The match is on the bare file name, whatever the folder, and both message queue
    // files share one label.
    static const QHash<QString, QString> labels = {
        {QStringLiteral("Tivra.sqlite"), QStringLiteral("_files_label_store")},
        {QStringLiteral("preferences.dat"), QStringLiteral("_files_label_preferences")},
        {QStringLiteral("secrets.dat"), QStringLiteral("_files_label_secrets")},
        {QStringLiteral("cblprefs.dat"), QStringLiteral("_files_label_account_settings")},
        {QStringLiteral("profiles.dat"), QStringLiteral("_files_label_accounts")},
        {QStringLiteral("messages.queue"), QStringLiteral("_files_label_queue")},
        {QStringLiteral("messages.block"), QStringLiteral("_files_label_queue")},
        {QStringLiteral("UnreadCounts.plist"), QStringLiteral("_files_label_counts")},
    };
    const auto found = labels.constFind(name);
    return loc(found == labels.constEnd() ? QStringLiteral("_files_label_file") : *found);
}

// The keys are the reporter's own English sentences, compared letter by letter. A reworded reason
// there no longer matches and falls to the general text, so both places must change together.
QString reasonText(const QString& reason) {
    static const QHash<QString, QString> reasons = {
        {QStringLiteral("the disk is full"), QStringLiteral("_files_reason_full")},
        {QStringLiteral("it is read-only"), QStringLiteral("_files_reason_read_only")},
        {QStringLiteral("another program keeps it locked"), QStringLiteral("_files_reason_locked")},
        {QStringLiteral("a read or write error"), QStringLiteral("_files_reason_io")},
        {QStringLiteral("damaged; it is repaired at the next start"), QStringLiteral("_files_reason_repair")},
    };
    const auto found = reasons.constFind(reason);
    return loc(found == reasons.constEnd() ? QStringLiteral("_files_reason_other") : *found);
}

// A file name or path that may break across lines after its dots, dashes and slashes, and within any
// longer run without them: a set-aside name ("Tivra.sqlite.damaged-20261230-121950") is wider than the
// alert and would be cut at both ends.
QString breakable(const QString& text) {
    // The set-aside name in the example above breaks after "Tivra.", "sqlite.", "damaged-" and
    // "20261230-"; no piece reaches 12 characters, so the length limit never steps in. A run of 30
    // plain letters gets breaks after the 12th and the 24th.
    constexpr int kLongestRun = 12;
    QString out;
    out.reserve(text.size() + text.size() / 4);
    int run = 0;
    for (const QChar c : text) {
        out.append(c);
        ++run;
        if (c == QLatin1Char('.') || c == QLatin1Char('-') || c == QLatin1Char('/') ||
            c == QLatin1Char('_') || run >= kLongestRun) {
            out.append(QChar(0x200B)); // zero-width space
            run = 0;
        }
    }
    return out;
}

} // namespace

QString fileIncidentText(const FileIncident& incident) {
    // An empty text is the sign to show nothing; showPending() skips it.
    if (incident.quiet) {
        return {};
    }
    // The plain name is kept beside the breakable one because the comparisons below need it: the
    // zero-width spaces in shownName would make each of them fail.
    const QString name = QFileInfo(incident.path).fileName();
    const QString label = fileLabel(incident.path);
    const QString shownName = breakable(name);
    const QString aside = breakable(QFileInfo(incident.setAsidePath).fileName());
    const bool isStore = name == QLatin1String("Tivra.sqlite");
    switch (incident.kind) {
    case FileIncident::Kind::SetAside:
        // The order of these tests decides the text: a restored previous copy wins over a count of
        // kept entries, and that over the file's name. A count of 0 still takes the store text;
        // only a negative one means that there is no count.
        if (incident.restoredPrevious) {
            return loc(QStringLiteral("_files_damaged_previous")).arg(shownName, label, aside);
        }
        if (incident.kept >= 0) {
            return loc(QStringLiteral("_files_damaged_store")).arg(aside).arg(incident.kept);
        }
        if (name == QLatin1String("secrets.dat")) {
            return loc(QStringLiteral("_files_damaged_secrets")).arg(aside);
        }
        // The arg() with several strings fills all places in one pass, so a "%1" inside a file
        // name is not taken for another place.
        return loc(QStringLiteral("_files_damaged_fresh")).arg(shownName, label, aside);
    case FileIncident::Kind::Unavailable:
        if (isStore) {
            return loc(QStringLiteral("_files_store_unavailable")).arg(reasonText(incident.reason));
        }
        // This asks the disk at the time of wording, not the report. A folder is told with its
        // whole path, since its last part alone would not say which one is meant.
        if (QFileInfo(incident.path).isDir()) {
            return loc(QStringLiteral("_files_folder_unavailable"))
                .arg(breakable(incident.path), reasonText(incident.reason));
        }
        return loc(QStringLiteral("_files_file_unavailable"))
            .arg(shownName, label, reasonText(incident.reason));
    case FileIncident::Kind::Available:
        // Only the store's return is announced; for other files the empty text drops the report.
        return isStore ? loc(QStringLiteral("_files_store_available")) : QString();
    }
    return {};
}

FileProblemNotices::FileProblemNotices(platform::ui::Window* window) : window_(window) {}

FileProblemNotices::~FileProblemNotices() {
    // If another instance has called start() since, the listener serves that one and has to stay.
    if (current == this) {
        platform::FileIncidents::setListener(nullptr);
        current = nullptr;
    }
}

void FileProblemNotices::start() {
    // The listener is installed before the first showPending(), so a report that arrives between
    // the two still wakes the main thread.
    current = this;
    // Reports come from any thread; they are shown on this one, while this object lives.
    platform::FileIncidents::setListener([] {
        if (QCoreApplication* app = QCoreApplication::instance()) {
            QMetaObject::invokeMethod(
                app,
                [] {
                    // Checked when the queued call runs, not when it was posted: the instance may
                    // have been destroyed in between. Both happen on the main thread, so the
                    // pointer needs no lock.
                    if (current) {
                        current->showPending();
                    }
                },
                Qt::QueuedConnection);
        }
    });
    showPending();
}

void FileProblemNotices::showPending() {
    QStringList texts;
    for (const FileIncident& incident : platform::FileIncidents::takeNew()) {
        // Equal texts within one batch become a single paragraph.
        if (const QString text = fileIncidentText(incident); !text.isEmpty() && !texts.contains(text)) {
            texts.append(text);
        }
    }
    if (texts.isEmpty() || !window_) {
        return;
    }
    if (alert_ && alert_->isShown()) {
        shown_ += texts;
        alert_->setMessage(shown_.join(QStringLiteral("\n\n")));
        return;
    }
    shown_ = texts;
    alert_ = new platform::ui::AlertView(loc(QStringLiteral("_files_title")),
                                         shown_.join(QStringLiteral("\n\n")), loc(QStringLiteral("OK")));
    alert_->setObjectName(QStringLiteral("fileProblemAlert"));
    // Clearing on dismissal keeps shownTexts() true to the screen and lets the next alert begin
    // without the old paragraphs.
    connect(alert_, &platform::ui::AlertView::didDismiss, this, [this] { shown_.clear(); });
    alert_->show(window_);
}

} // namespace shell
