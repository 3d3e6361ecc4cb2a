#include "Classes/uikit/widgets/filedialogs.h"

#include "Classes/uikit/strings/localization.h"

#include <QDialogButtonBox>
#include <QEvent>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QListView>
#include <QLocale>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QTreeView>

namespace uikit {

namespace {

// The columns of Qt's file list: name, size, type, date.
constexpr int kSizeColumn = 1;
constexpr int kDateColumn = 3;
// What the dialog needs to show a long file name, its size, type and date side by side.
constexpr QSize kPreferredSize(820, 480);
// The room on each side of a button's icon and text: the style's own margin lets "Открыть" touch them.
constexpr int kButtonMargin = 12;

QString sizeText(qint64 bytes) {
    return bytes <= 0 ? QStringLiteral("0 ") + loc(QStringLiteral("B")) : byteCountText(std::uint64_t(bytes));
}

// Sizes and dates in the interface's language: the file system model writes them in the system's,
// which may be English.
class LocalizedFileColumns final : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex& index, int role) const override {
        auto* files = qobject_cast<QFileSystemModel*>(sourceModel());
        if (role != Qt::DisplayRole || !files ||
            (index.column() != kSizeColumn && index.column() != kDateColumn)) {
            return QIdentityProxyModel::data(index, role);
        }
        const QModelIndex source = mapToSource(index);
        if (index.column() == kSizeColumn) {
            return files->isDir(source) ? QIdentityProxyModel::data(index, role)
                                        : QVariant(sizeText(files->size(source)));
        }
        return QLocale().toString(files->lastModified(source), QLocale::ShortFormat);
    }
};

// At the first show: a size that fits the columns (within the screen), and a places list as wide as
// its longest name.
class FirstShowLayout final : public QObject {
public:
    explicit FirstShowLayout(QFileDialog* dialog) : QObject(dialog), dialog_(dialog) {
        dialog->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == dialog_ && event->type() == QEvent::Show) {
            dialog_->removeEventFilter(this);
            layOut();
        }
        return false;
    }

private:
    void layOut() {
        QSize size = dialog_->size().expandedTo(kPreferredSize);
        if (const QScreen* screen = dialog_->screen()) {
            size = size.boundedTo(screen->availableSize());
        }
        dialog_->resize(size);
        if (auto* box = dialog_->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))) {
            for (QAbstractButton* button : box->buttons()) {
                const int icon = button->icon().isNull() ? 0 : button->iconSize().width() + 4;
                button->setMinimumWidth(button->fontMetrics().horizontalAdvance(button->text()) + icon +
                                        2 * kButtonMargin);
            }
        }
        auto* places = dialog_->findChild<QListView*>(QStringLiteral("sidebar"));
        auto* splitter = dialog_->findChild<QSplitter*>(QStringLiteral("splitter"));
        if (!places || !splitter || !places->model()) {
            return;
        }
        int widest = 0;
        for (int row = 0; row < places->model()->rowCount(); ++row) {
            widest = std::max(widest, places->sizeHintForIndex(places->model()->index(row, 0)).width());
        }
        const int placesWidth = std::min(widest + places->frameWidth() * 2 + 8, size.width() / 3);
        splitter->setSizes({placesWidth, std::max(0, splitter->width() - placesWidth)});
    }

    QFileDialog* dialog_;
};

} // namespace

QString byteCountText(std::uint64_t bytes) {
    if (bytes == 0) {
        return {};
    }
    if (bytes >= 1048576) {
        return QStringLiteral("%1 %2").arg(QString::asprintf("%.02f", double(bytes) / 1048576.0),
                                           loc(QStringLiteral("MB")));
    }
    if (bytes >= 1024) {
        return QStringLiteral("%1 %2").arg(qRound64(double(bytes) / 1024.0)).arg(loc(QStringLiteral("KB")));
    }
    return QStringLiteral("%1 %2").arg(bytes).arg(loc(QStringLiteral("B")));
}

QFileDialog* makeFilePicker(QWidget* parent, const QString& title) {
    auto* dialog = new QFileDialog(parent, title);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setViewMode(QFileDialog::Detail);
    dialog->setProxyModel(new LocalizedFileColumns(dialog));
    if (auto* list = dialog->findChild<QTreeView*>(QStringLiteral("treeView"))) {
        QHeaderView* header = list->header();
        header->setStretchLastSection(false);
        header->setSectionResizeMode(QHeaderView::ResizeToContents);
        header->setSectionResizeMode(0, QHeaderView::Stretch);
    }
    new FirstShowLayout(dialog);
    return dialog;
}

} // namespace uikit
