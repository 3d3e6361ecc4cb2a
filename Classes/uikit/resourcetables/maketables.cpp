// maketables OUTPUT.cpp RESOURCES STRINGS... -- DRAWINGS...
// Writes the string table and the drawings' list (resourcetables.h) from the files under RESOURCES:
// STRINGS are the string tables' files in the order they are read, DRAWINGS the SVG files, each given
// relative to RESOURCES as the bundled resources name it. Fails when a file cannot be read or when two
// drawings share a name.
#include "Classes/uikit/artwork/drawingsize.h"
#include "Classes/uikit/strings/localization.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Characters of many texts in one array, each text written once it is added.
class Characters {
public:
    explicit Characters(const char* name) : name_(name) {}
    // Appends the text and returns its place as "{offset, length}", counted in UTF-16 units. Texts
    // follow each other without a separator: "ab" then "cde" give {0, 2} and {2, 3}. Each branch
    // must write exactly as many units as it consumes, or all later offsets shift.
    QByteArray add(const QString& text) {
        const qsizetype offset = units_;
        units_ += text.size();
        for (qsizetype i = 0; i < text.size(); ++i) {
            const char16_t c = text.at(i).unicode();
            if (QChar::isHighSurrogate(c) && i + 1 < text.size() &&
                QChar::isLowSurrogate(text.at(i + 1).unicode())) {
                // A pair is written as one eight-digit escape, such as \U0001f600, which the
                // compiler turns back into two units; the low half is then skipped.
                line_ += QByteArray("\\U") +
                         QByteArray::number(QChar::surrogateToUcs4(c, text.at(i + 1).unicode()), 16)
                             .rightJustified(8, '0');
                ++i;
            } else if (c == '\\' || c == '"' || c == '?') {
                // The question mark is escaped too, so that two in a row cannot begin a trigraph.
                line_ += '\\';
                line_ += char(c);
            } else if (c >= 0x20 && c < 0x7F) {
                line_ += char(c);
            } else if (QChar::isSurrogate(c)) {
                // Half a pair has no valid escape, and qFatal ends the program.
                qFatal("a lone surrogate U+%04X cannot be written", unsigned(c));
            } else if (c < 0xA0) {
                // An octal escape takes at most three digits, so the next character cannot join it.
                line_ += '\\';
                // Padding to three digits keeps the escape closed: a newline followed by "1"
                // becomes \0121, read as \012 and then 1.
                line_ += QByteArray::number(int(c), 8).rightJustified(3, '0');
            } else {
                line_ += QByteArray("\\u") + QByteArray::number(int(c), 16).rightJustified(4, '0');
            }
            // Checked only after a whole character, so no escape is split between lines; the
            // compiler joins neighbouring literals into one array.
            if (line_.size() > 100) {
                flush();
            }
        }
        return QByteArray("{") + QByteArray::number(offset) + ", " + QByteArray::number(text.size()) + "}";
    }
    // Call it after the last add, since it writes out what has been gathered so far. Without any
    // text it still gives a valid, empty literal.
    QByteArray definition() {
        flush();
        return QByteArray("const char16_t ") + name_ + "[] =\n" + (body_.isEmpty() ? "    u\"\"\n" : body_) +
               "    ;\n";
    }

private:
    void flush() {
        if (!line_.isEmpty()) {
            body_ += "    u\"" + line_ + "\"\n";
            line_.clear();
        }
    }
    // Only the pointer is kept, so the name must outlive the object; the callers pass literals.
    const char* name_;
    qsizetype units_ = 0;
    QByteArray line_;
    QByteArray body_;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const qsizetype split = args.indexOf(QStringLiteral("--"));
    // indexOf gives -1 without a "--", so the one test on split catches both a missing separator
    // and one that comes too early. Empty lists on either side of it are accepted.
    if (args.size() < 2 || split < 2) {
        std::fprintf(stderr, "usage: maketables OUTPUT.cpp RESOURCES STRINGS... -- DRAWINGS...\n");
        return 2;
    }
    const QString& output = args.at(0);
    const QString root = args.at(1) + u'/';
    // For "out res a b -- c.svg" split is 4, which takes the two entries from index 2.
    QStringList stringFiles = args.mid(2, split - 2);
    for (QString& file : stringFiles) {
        file.prepend(root);
    }
    // Sorted by name, which the catalogue looks them up by.
    QStringList drawingFiles = args.mid(split + 1);
    std::sort(drawingFiles.begin(), drawingFiles.end(), [](const QString& a, const QString& b) {
        // Folder and last suffix do not count: "icons/b.svg" sorts as "b". The comparison goes by
        // code units, not by the user's locale.
        return QStringView(QFileInfo(a).completeBaseName())
                   .compare(QStringView(QFileInfo(b).completeBaseName())) < 0;
    });

    QHash<QString, QString> table;
    if (!uikit::Localization::merge(stringFiles, table)) {
        return 1;
    }
    QStringList keys = table.keys();
    // A QHash has no fixed order, so sorting makes the same input give the same output.
    std::sort(keys.begin(), keys.end(),
              [](const QString& a, const QString& b) { return QStringView(a).compare(QStringView(b)) < 0; });

    QByteArray out = "// Made by maketables from the resources when the program is built.\n"
                     "#include \"Classes/uikit/resourcetables/resourcetables.h\"\n\n"
                     "namespace uikit::resourcetables {\n\n";
    Characters keyChars("stringKeys");
    Characters textChars("stringTexts");
    QByteArray entries = "const String strings[] = {\n";
    for (const QString& key : keys) {
        entries += "    {" + keyChars.add(key) + ", " + textChars.add(table.value(key)) + "},\n";
    }
    // The closing zero entry keeps the array from being empty when there are no strings; the count
    // leaves it out.
    entries +=
        "    {{0, 0}, {0, 0}},\n};\nconst std::size_t stringCount = " + QByteArray::number(keys.size()) +
        ";\n\n";
    out += keyChars.definition() + textChars.definition() + entries;

    Characters nameChars("drawingNames");
    QByteArray drawings = "const Drawing drawings[] = {\n";
    QStringList names;
    for (const QString& file : drawingFiles) {
        const QString name = QFileInfo(file).completeBaseName();
        // The folder is not part of the name, so "a/x.svg" and "b/x.svg" collide.
        if (names.contains(name)) {
            std::fprintf(stderr, "maketables: two drawings are named %s\n", qPrintable(name));
            return 1;
        }
        names.append(name);
        const QString path = root + file;
        if (!QFileInfo(path).isReadable()) {
            std::fprintf(stderr, "maketables: %s cannot be read\n", qPrintable(path));
            return 1;
        }
        const QSize size = uikit::declaredDrawingSize(path);
        // A side of 65535 still passes; 65536 stops the run.
        if (size.width() > 0xFFFF || size.height() > 0xFFFF) {
            std::fprintf(stderr, "maketables: %s is too large\n", qPrintable(path));
            return 1;
        }
        // Both calls add to the same array and C++ does not fix which runs first, but each
        // returned pair carries its own offset, so either order is right. The stored path is the
        // resource path, without the root folder used for reading.
        drawings += "    {" + nameChars.add(name) + ", " + nameChars.add(QStringLiteral(":/") + file) + ", " +
                    QByteArray::number(size.width()) + ", " + QByteArray::number(size.height()) + "},\n";
    }
    drawings += "    {{0, 0}, {0, 0}, 0, 0},\n};\nconst std::size_t drawingCount = " +
                QByteArray::number(drawingFiles.size()) + ";\n\n";
    out += nameChars.definition() + drawings + "} // namespace uikit::resourcetables\n";

    QSaveFile save(output);
    // QSaveFile replaces the output only on commit, so a failed write leaves an earlier output as
    // it was.
    if (!save.open(QIODevice::WriteOnly) || save.write(out) != out.size() || !save.commit()) {
        std::fprintf(stderr, "maketables: %s cannot be written\n", qPrintable(output));
        return 1;
    }
    return 0;
}
