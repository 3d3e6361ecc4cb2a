// The window's texts about the app's own files fit the alert that shows them: a set-aside file's name
// and a folder's path are longer than a line of the narrowest alert.
#include "Classes/shell/app/fileproblems.h"

#include "tests/Classes/shell/datafolder.h"

#include "platform/ui/style.h"

#include <QDir>
#include <QFileInfo>
#include <QTextLayout>

using platform::FileIncident;

namespace {

class FileProblems : public shell::test::DataFolderTest {};

// The widest line of `text` laid out as the alert's message at `width` pixels.
qreal widestLine(const QString& text, int width) {
    QTextLayout layout(text, platform::ui::Style::current().font(platform::ui::StyleFont::AlertMessage));
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    qreal widest = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        widest = std::max(widest, line.naturalTextWidth());
    }
    layout.endLayout();
    return widest;
}

TEST_F(FileProblems, LongNamesAndPathsBreakWithinTheNarrowestAlert) {
    const QString documents = dir_.path() + QStringLiteral("/Documents");
    FileIncident store;
    store.path = documents + QStringLiteral("/Tivra.sqlite");
    store.setAsidePath = documents + QStringLiteral("/Tivra.sqlite.damaged-20261230-121950-2");
    store.kept = 0;
    FileIncident preferences;
    preferences.path = documents + QStringLiteral("/preferences.dat");
    preferences.setAsidePath = documents + QStringLiteral("/preferences.dat.damaged-20261230-121950");
    preferences.restoredPrevious = true;
    FileIncident folder;
    folder.kind = FileIncident::Kind::Unavailable;
    folder.path = dir_.path() + QStringLiteral("/maria.smirnova/tivra-second-profile/Documents");
    ASSERT_TRUE(QDir().mkpath(folder.path));
    folder.reason = QStringLiteral("it is read-only");
    // A name with no dot or dash in a long run of it.
    FileIncident hashed;
    hashed.path =
        dir_.path() + QStringLiteral("/Caches/4d8bcc92a87f2f57185ed5a218e56b41a87f2f57185ed5a2.dat");
    hashed.setAsidePath = hashed.path + QStringLiteral(".damaged-20261230-121950");
    // The alert's message is 168 pixels wide at the least (an alert of 200).
    constexpr int kNarrowest = 168;
    for (const FileIncident& incident : {store, preferences, folder, hashed}) {
        const QString text = shell::fileIncidentText(incident);
        SCOPED_TRACE(text.toStdString());
        ASSERT_FALSE(text.isEmpty());
        EXPECT_LE(widestLine(text, kNarrowest), kNarrowest);
        // The name is there as it is on disk, once the invisible break marks are taken out.
        QString plain = text;
        plain.remove(QChar(0x200B));
        const QString shown =
            incident.setAsidePath.isEmpty() ? incident.path : QFileInfo(incident.setAsidePath).fileName();
        EXPECT_TRUE(plain.contains(shown));
    }
}

// A damaged cache, which the app fetches again, is only logged.
TEST_F(FileProblems, AQuietReportHasNoText) {
    FileIncident cache;
    cache.path = dir_.path() + QStringLiteral("/Caches/avatars/4d8bcc92.dat");
    cache.setAsidePath = cache.path + QStringLiteral(".damaged-20261230-121950");
    ASSERT_FALSE(shell::fileIncidentText(cache).isEmpty());
    cache.quiet = true;
    EXPECT_TRUE(shell::fileIncidentText(cache).isEmpty());
}

} // namespace
