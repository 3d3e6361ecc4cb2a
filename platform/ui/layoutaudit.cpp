#include "platform/ui/layoutaudit.h"

#include "platform/foundation/queues.h"
#include "platform/ui/tablecell.h"
#include "platform/ui/window.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QHash>
#include <QLabel>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStyle>
#include <QTextDocumentFragment>
#include <QTimer>

#include <cmath>
#include <cstdio>

namespace platform::ui {

namespace {

// A problem counts once it has been seen in this many scans in a row: a screen that slides in or a
// window being resized shows its labels cut for a moment.
constexpr int kScansToCount = 4;
constexpr int kScanIntervalMs = 200;
// Rounding of the text's advance and line height.
constexpr int kSlack = 1;

QString nameOf(const QWidget* w) {
    if (!w->objectName().isEmpty()) {
        return w->objectName();
    }
    if (!w->accessibleName().isEmpty()) {
        return w->accessibleName();
    }
    return QString::fromLatin1(w->metaObject()->className());
}

QFont textFontOf(const QWidget* w) {
    const QVariant font = w->property("textFont");
    return font.isValid() && font.canConvert<QFont>() ? font.value<QFont>() : w->font();
}

QString plainTextOf(const QLabel* label) {
    const QString text = label->text();
    const bool rich = label->textFormat() == Qt::RichText ||
                      (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
    return rich ? QTextDocumentFragment::fromHtml(text).toPlainText() : text;
}

QString sizeText(int w, int h) {
    return QStringLiteral("%1x%2").arg(w).arg(h);
}

// The part of `r` (in w's coordinates) that its ancestors let show, up to its window or the viewport
// of a scrolled list (whose rows may lie half outside it by scrolling), in the last ancestor's
// coordinates; `cutBy` is the first ancestor that cuts it.
QRect shownPart(const QWidget* w, QRect r, const QWidget** cutBy) {
    const QWidget* child = w;
    QRect shown = r;
    while (!child->isWindow() && child->parentWidget()) {
        const QWidget* parent = child->parentWidget();
        const auto* area = qobject_cast<const QAbstractScrollArea*>(parent->parentWidget());
        if (area && area->viewport() == parent) {
            break;
        }
        shown.translate(child->pos());
        const QRect before = shown;
        shown &= parent->rect();
        if (shown != before && cutBy && !*cutBy) {
            *cutBy = parent;
        }
        child = parent;
    }
    return shown;
}

QStringList labelProblems(const QLabel* label) {
    const QString text = plainTextOf(label);
    if (text.trimmed().isEmpty()) {
        return {};
    }
    const int m = label->margin();
    const QRect room = label->contentsRect().adjusted(m, m, -m, -m);
    const QFontMetrics fm(textFontOf(label));
    QRect need;
    if (label->wordWrap()) {
        need = fm.boundingRect(QRect(room.topLeft(), QSize(room.width(), 100000)),
                               int(label->alignment()) | Qt::TextWordWrap, text);
    } else {
        int width = 0;
        const QStringList lines = text.split(QLatin1Char('\n'));
        for (const QString& line : lines) {
            width = qMax(width, fm.horizontalAdvance(line));
        }
        const int height = fm.height() + (int(lines.size()) - 1) * fm.lineSpacing();
        need = QStyle::alignedRect(label->layoutDirection(), label->alignment(), QSize(width, height), room);
    }
    const QString what = QStringLiteral("%1 \"%2\"").arg(nameOf(label), text.simplified());
    if (need.width() > room.width() + kSlack || need.height() > room.height() + kSlack) {
        return {QStringLiteral("clipped\t%1\thas %2, needs %3")
                    .arg(what, sizeText(room.width(), room.height()), sizeText(need.width(), need.height()))};
    }
    const QWidget* cutBy = nullptr;
    const QRect shown = shownPart(label, need.intersected(room), &cutBy);
    if (cutBy && shown.size() != need.intersected(room).size()) {
        return {QStringLiteral("clipped\t%1\tcut by %2").arg(what, nameOf(cutBy))};
    }
    return {};
}

QStringList buttonProblems(const QAbstractButton* button) {
    // A check box's or radio button's text sits beside its mark; their own size hints place it.
    if (qobject_cast<const QCheckBox*>(button) || qobject_cast<const QRadioButton*>(button)) {
        return {};
    }
    QString text = button->text();
    text.remove(QLatin1Char('&'));
    if (text.trimmed().isEmpty()) {
        return {};
    }
    const QFontMetrics fm(textFontOf(button));
    int need = fm.horizontalAdvance(text);
    if (!button->icon().isNull()) {
        need += button->iconSize().width() + 4;
    }
    const QString what = QStringLiteral("%1 \"%2\"").arg(nameOf(button), text.simplified());
    if (need > button->width() + kSlack || fm.height() > button->height() + kSlack) {
        return {QStringLiteral("clipped\t%1\thas %2, needs %3")
                    .arg(what, sizeText(button->width(), button->height()), sizeText(need, fm.height()))};
    }
    if (need + 2 * LayoutAudit::kButtonPadding > button->width()) {
        return {
            QStringLiteral("tight\t%1\t%2 wide for a text of %3").arg(what).arg(button->width()).arg(need)};
    }
    return {};
}

// An empty field's hint is drawn inside the field, wrapped at its width: lines beyond its height are cut.
QStringList hintProblems(const QWidget* field, const QString& hint, QSize room) {
    if (hint.trimmed().isEmpty()) {
        return {};
    }
    const QRect need =
        QFontMetrics(field->font())
            .boundingRect(QRect(0, 0, room.width(), 100000), Qt::AlignTop | Qt::TextWordWrap, hint);
    if (need.width() > room.width() + kSlack || need.height() > room.height() + kSlack) {
        return {QStringLiteral("clipped\t%1 hint \"%2\"\thas %3, needs %4")
                    .arg(nameOf(field), hint.simplified(), sizeText(room.width(), room.height()),
                         sizeText(need.width(), need.height()))};
    }
    return {};
}

QString textOf(const QWidget* w) {
    if (const auto* label = qobject_cast<const QLabel*>(w)) {
        return plainTextOf(label);
    }
    if (const auto* button = qobject_cast<const QAbstractButton*>(w)) {
        return button->text();
    }
    return {};
}

bool shows(const QWidget* w) {
    return w->isVisible() && w->width() > 0 && w->height() > 0 && !w->visibleRegion().isEmpty();
}

class Auditor : public QObject {
public:
    explicit Auditor(const QString& folder) : QObject(QCoreApplication::instance()), dir_(folder) {
        QDir().mkpath(folder);
        auto* timer = new QTimer(this);
        timer->setInterval(kScanIntervalMs);
        connect(timer, &QTimer::timeout, this, [this] { scan(); });
        timer->start();
    }

private:
    void scan() {
        QStringList map;
        QHash<QString, int> seen;
        const QWidget* main = Window::instance();
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (!top->isVisible()) {
                continue;
            }
            const QList<QWidget*> widgets = top->findChildren<QWidget*>();
            for (const QWidget* w : widgets) {
                if (!shows(w)) {
                    continue;
                }
                if (top == main) {
                    const QRect r(w->mapTo(top, QPoint()), w->size());
                    const QString where =
                        QStringLiteral("%1 %2 %3 %4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
                    // A short description (a tab's badge) follows its widget's name after a '#'.
                    const QString described = w->accessibleDescription();
                    const bool shortDescription =
                        !described.isEmpty() && !described.contains(QLatin1Char(' '));
                    // A row with a check mark is listed once more, as "name:ticked".
                    const auto* cell = qobject_cast<const TableCell*>(w);
                    const bool ticked = cell && cell->accessory() == CellAccessory::Checkmark;
                    for (const QString& name : {w->objectName(), w->accessibleName()}) {
                        if (!name.isEmpty() && !name.contains(QLatin1Char(' '))) {
                            map.append(name + QLatin1Char(' ') + where);
                            if (ticked) {
                                map.append(name + QStringLiteral(":ticked ") + where);
                            }
                            if (shortDescription) {
                                map.append(name + QLatin1Char('#') + described + QLatin1Char(' ') + where);
                            }
                        }
                    }
                }
                for (const QString& problem : LayoutAudit::problemsOf(w)) {
                    seen.insert(problem, streak_.value(problem) + 1);
                }
                for (const QString& word : LayoutAudit::latinWords(textOf(w))) {
                    const QString problem =
                        QStringLiteral("latin\t%1 \"%2\"\t%3").arg(nameOf(w), textOf(w).simplified(), word);
                    seen.insert(problem, streak_.value(problem) + 1);
                }
                // What a screen reader says is read to the user as well.
                for (const QString& word : LayoutAudit::latinWords(w->accessibleName())) {
                    const QString problem = QStringLiteral("latin name\t%1 \"%2\"\t%3")
                                                .arg(w->objectName(), w->accessibleName().simplified(), word);
                    seen.insert(problem, streak_.value(problem) + 1);
                }
            }
        }
        streak_ = seen;
        bool added = false;
        for (auto it = seen.cbegin(); it != seen.cend(); ++it) {
            if (it.value() >= kScansToCount && !reported_.contains(it.key())) {
                reported_.insert(it.key());
                added = true;
            }
        }
        if (added) {
            QStringList lines = reported_.values();
            lines.sort();
            write(QStringLiteral("problems.txt"), lines);
        }
        if (map != lastMap_) {
            lastMap_ = map;
            write(QStringLiteral("widgets.txt"), map);
        }
        // A walk waits for a few scans of a settled screen before it moves on.
        write(QStringLiteral("scans.txt"), {QString::number(++scans_)});
    }

    // Hands the file to the writer: the scan runs on the main thread five times a second, and on a busy
    // disk opening, writing or renaming a file there took up to 80 ms of it.
    void write(const QString& name, const QStringList& lines) {
        QByteArray bytes = lines.join(QLatin1Char('\n')).toUtf8();
        bytes += '\n';
        writer_.post([path = dir_.filePath(name), bytes = std::move(bytes)] { replace(path, bytes); });
    }

    // Replaces the file at once (a reader sees the old lines or the new ones, never a part), without
    // waiting for the disk: a crash loses nothing the next scan does not write again.
    static void replace(const QString& path, const QByteArray& bytes) {
        const QString part = path + QStringLiteral(".part");
        QFile file(part);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            return;
        }
        const bool written = file.write(bytes) == bytes.size();
        file.close();
        if (!written ||
            ::rename(QFile::encodeName(part).constData(), QFile::encodeName(path).constData()) != 0) {
            QFile::remove(part);
        }
    }

    QDir dir_;
    QHash<QString, int> streak_;
    QSet<QString> reported_;
    QStringList lastMap_;
    qint64 scans_ = 0;
    // Writes in the order of the scans; drained when the application object goes.
    platform::SerialQueue writer_{QStringLiteral("layout_audit")};
};

} // namespace

void LayoutAudit::startFromEnvironment() {
    const QString folder = qEnvironmentVariable("TIVRA_UI_AUDIT");
    if (folder.isEmpty() || !QCoreApplication::instance()) {
        return;
    }
    new Auditor(folder);
}

QStringList LayoutAudit::problemsOf(const QWidget* widget) {
    if (!widget) {
        return {};
    }
    if (const auto* label = qobject_cast<const QLabel*>(widget)) {
        return labelProblems(label);
    }
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
        return buttonProblems(button);
    }
    if (const auto* edit = qobject_cast<const QPlainTextEdit*>(widget); edit && edit->document()->isEmpty()) {
        const int margin = int(std::ceil(edit->document()->documentMargin()));
        return hintProblems(edit, edit->placeholderText(),
                            edit->viewport()->size() - QSize(2 * margin, 2 * margin));
    }
    return {};
}

QStringList LayoutAudit::latinWords(const QString& text) {
    static const QRegularExpression word(QStringLiteral("[A-Za-z]{2,}"));
    // The networks' names, and what keyboards and routers are labelled with, stay as they are.
    static const QStringList names{QStringLiteral("KVIM"),  QStringLiteral("UVO"), QStringLiteral("Wi-Fi"),
                                   QStringLiteral("Enter"), QStringLiteral("Esc"), QStringLiteral("Tab"),
                                   QStringLiteral("Ctrl"),  QStringLiteral("Alt"), QStringLiteral("Shift")};
    static const QRegularExpression punctuation(QStringLiteral("^[^A-Za-z0-9]+|[^A-Za-z0-9]+$"));
    QStringList found;
    for (const QString& token : text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
        // Addresses, logins, hosts and links are written as they are.
        if (token.contains(QLatin1Char('@')) || token.contains(QLatin1String("://")) ||
            token.contains(QRegularExpression(QStringLiteral("[A-Za-z0-9]\\.[A-Za-z]")))) {
            continue;
        }
        if (names.contains(QString(token).remove(punctuation))) {
            continue;
        }
        auto it = word.globalMatch(token);
        while (it.hasNext()) {
            const QString w = it.next().captured();
            if (!names.contains(w)) {
                found.append(w);
            }
        }
    }
    return found;
}

} // namespace platform::ui
