/*
 * Checks the platform layer: folder paths, values the application supplies through a
 * UniversalGetter, file modes, and replacing, naming and protecting files. The documents path and
 * the getter are process-wide state, so the tests that set them put them back at the end. The file
 * tests work in a QTemporaryDir, which is removed when the test returns.
 */
#include "qmlib/combaselib/system/qmplatform.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {
// Stands in for the application; type can be changed between calls to try different network
// reports.
struct Getter : UniversalGetter {
    int type = 0;
    QString clientDescription() override { return "desc"; }
    QString clientName() override { return "tivra"; }
    QByteArray pushToken() override { return {}; }
    QByteArray clientKey() override { return "key"; }
    QString deviceId() override { return "dev"; }
    int networkType() override { return type; }
};
} // namespace

TEST(Platform, FoldersEndInASlash) {
    QMPlatform::setDocumentsPath("/tmp/x");
    EXPECT_EQ(QMPlatform::documentsPath(), QString("/tmp/x/"));
    QMPlatform::setDocumentsPath("/tmp/y/");
    EXPECT_EQ(QMPlatform::documentsPath(), QString("/tmp/y/"));
    // An empty path drops the folder set before, and the result must still end in a slash so that
    // a file name can be appended directly.
    QMPlatform::setDocumentsPath(QString());
    EXPECT_TRUE(QMPlatform::documentsPath().endsWith('/'));
    EXPECT_TRUE(QMPlatform::cachesPath().endsWith('/'));
}

TEST(Platform, AppValuesComeFromTheGetterOrDefaults) {
    QMPlatform::setUniversalGetter(nullptr);
    EXPECT_EQ(QMPlatform::applicationName(), QString("mprotolib"));
    EXPECT_EQ(QMPlatform::networkType(), 0);
    Getter g;
    QMPlatform::setUniversalGetter(&g);
    EXPECT_EQ(QMPlatform::applicationName(), QString("tivra"));
    // Reports of 1 and 2 pass through; others, such as 3 and -1, are seen as 0.
    for (auto [reported, seen] : {std::pair{1, 1}, {2, 2}, {3, 0}, {-1, 0}, {0, 0}}) {
        g.type = reported;
        EXPECT_EQ(QMPlatform::networkType(), seen) << reported;
    }
    // The platform reads g through the pointer it was given, so the pointer must be cleared before
    // g goes out of scope.
    QMPlatform::setUniversalGetter(nullptr);
    EXPECT_GE(QMPlatform::random(), 0);
}

TEST(Platform, FileModes) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("файл.dat")); // a Cyrillic name is kept as it is
    {
        QMFile read(path, 1); // a missing file is created for reading
        EXPECT_TRUE(read.isOpen());
        EXPECT_EQ(read.size(), 0);
    }
    EXPECT_TRUE(QFile::exists(path));
    {
        QMFile write(path, 2);
        EXPECT_EQ(write.write("hello"), 5);
        // A file opened in mode 2 cannot be read: its size is -1 even after five bytes were
        // written, and readAll() gives nothing.
        EXPECT_EQ(write.size(), -1);
        EXPECT_TRUE(write.readAll().isEmpty());
    }
    {
        // Mode 3 does not truncate, so it finds the five bytes written in mode 2.
        QMFile both(path, 3);
        EXPECT_EQ(both.size(), 5);
        EXPECT_EQ(both.readAll(), QByteArray("hello"));
        both.close();
        // Writing to a closed file reports 0 bytes.
        EXPECT_EQ(both.write("x"), 0);
        EXPECT_FALSE(QMFile(path, 7).isOpen());
    }
    const QString inMissing = dir.filePath("sub/a.dat");
    // Mode 2 creates a file but not its folder. The object keeps its path and mode, so reopen()
    // succeeds once the folder exists.
    QMFile later(inMissing, 2);
    EXPECT_FALSE(later.isOpen());
    QMDir().mkpath(dir.filePath("sub"));
    EXPECT_TRUE(later.reopen());
}

TEST(Platform, ReplaceNeedsAnExistingSource) {
    QTemporaryDir dir;
    const QString target = dir.filePath("t");
    const QString source = dir.filePath("s");
    QMDir d;
    {
        QMFile t(target, 2);
        t.write("keep");
    }
    // A missing source must be noticed before the target is touched, or the old content would be
    // lost.
    EXPECT_FALSE(d.replace(dir.filePath("missing"), target));
    EXPECT_EQ(QMFile(target, 1).readAll(), QByteArray("keep"));
    {
        QMFile s(source, 2);
        s.write("new");
    }
    EXPECT_TRUE(d.replace(source, target));
    EXPECT_FALSE(d.exists(source));
    EXPECT_EQ(QMFile(target, 1).readAll(), QByteArray("new"));
    EXPECT_TRUE(d.entries(dir.path()).contains("t"));
    EXPECT_TRUE(d.remove(target));
    EXPECT_FALSE(d.exists(target));
}

TEST(Platform, FileNamesFromOutsideTextStayInTheirFolder) {
    EXPECT_EQ(QMPlatform::fileNameFromText("вася@example.test"), QStringLiteral("вася@example.test"));
    // Escaping the slashes is enough here: the result is one file name, although it begins with
    // two dots.
    EXPECT_EQ(QMPlatform::fileNameFromText("../a/b"), QString("..%2Fa%2Fb"));
    // The percent sign has to be escaped as well, or both texts would become "a%2Fb" and share a
    // file.
    EXPECT_NE(QMPlatform::fileNameFromText("a/b"), QMPlatform::fileNameFromText("a%2Fb"));
    // Two dots alone hold no slash but name the parent folder, so here the dots are escaped.
    EXPECT_EQ(QMPlatform::fileNameFromText(".."), QString("%2E%2E"));
    EXPECT_EQ(QMPlatform::platformName(), QString("ios"));
}

TEST(Platform, CreatedFilesAndFoldersAreTheOwnersAlone) {
    QTemporaryDir dir;
    const QString folder = dir.filePath("a/b");
    ASSERT_TRUE(QMDir().mkpath(folder));
    // The mask 0x0077 selects Qt's permission bits for the group and for others; none of them may
    // be set.
    EXPECT_EQ(QFileInfo(folder).permissions() & 0x0077, QFileDevice::Permissions());
    const QString path = folder + "/new.dat";
    QMFile(path, 2).write("x");
    EXPECT_EQ(QFileInfo(path).permissions() & 0x0077, QFileDevice::Permissions());
    // A file that was there keeps its own permissions.
    const QString shared = dir.filePath("shared.txt");
    QFile f(shared);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    QFile::setPermissions(shared, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    // Opening through QMFile must not tighten the permissions of an existing file.
    QMFile(shared, 1).readAll();
    EXPECT_TRUE(QFileInfo(shared).permissions() & QFile::ReadOther);
}
