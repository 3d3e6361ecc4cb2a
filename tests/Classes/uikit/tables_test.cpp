// The generic table kit: groups of row controllers, search filtering, fallbacks and the form rows.
#include "Classes/uikit/appearance/jeansstyle.h"
#include "Classes/uikit/cells/cells.h"
#include "Classes/uikit/images/urlimageview.h"
#include "Classes/uikit/tables/generictable.h"
#include "Classes/uikit/tables/rowcontrollers.h"
#include "Classes/uikit/widgets/controls.h"
#include <QLabel>

#include <QLineEdit>
#include <gtest/gtest.h>

using namespace uikit;
using namespace platform::ui;

namespace {

std::shared_ptr<GenericCellController> row(int tag, std::optional<QString> search) {
    auto r = std::make_shared<GenericCellController>();
    r->tagValue = tag;
    r->search = std::move(search);
    return r;
}

// A row that has no search text at all.
class Unsearchable : public CellController {
public:
    TableCell* cellForRow(TableView&, IndexPath) override { return new TableCell; }
    int tag() const override { return 99; }
};

class Places : public JEQWrappedGenericTableViewController {
protected:
    TableGroups constructTableGroups() override {
        return {{row(1, QStringLiteral("Ёлкино")), row(2, QStringLiteral("Москва")), row(3, QString())},
                {std::make_shared<Unsearchable>(), row(4, QStringLiteral("Café Елки"))}};
    }
};

QList<int> tags(const QList<CellControllerPtr>& group) {
    QList<int> out;
    for (const auto& r : group) {
        out.append(r->tag());
    }
    return out;
}

} // namespace

TEST(GenericTable, FiltersIgnoringCaseAndAccents) {
    Places screen;
    screen.filterContentForSearchText(QString());
    EXPECT_EQ(screen.numberOfSections(*screen.searchResultsTable()), 0);
    screen.filterContentForSearchText(QStringLiteral("ЕЛК"));
    ASSERT_EQ(screen.filteredTableGroups().size(), 2);
    EXPECT_EQ(tags(screen.filteredTableGroups()[0]), (QList<int>{1, 3}));
    EXPECT_EQ(tags(screen.filteredTableGroups()[1]), (QList<int>{4}));
    screen.filterContentForSearchText(QStringLiteral("cafe"));
    EXPECT_EQ(tags(screen.filteredTableGroups()[1]), (QList<int>{4}));
    screen.filterContentForSearchText(QStringLiteral("zzz"));
    ASSERT_EQ(screen.filteredTableGroups().size(), 2);
    EXPECT_EQ(tags(screen.filteredTableGroups()[0]), (QList<int>{3}));
    EXPECT_TRUE(screen.filteredTableGroups()[1].isEmpty());
}

TEST(GenericTable, RowsWithoutAnAnswerFallBack) {
    Places screen;
    TableView& table = *screen.tableView();
    EXPECT_EQ(screen.numberOfSections(table), 2);
    EXPECT_EQ(screen.numberOfRows(table, 1), 2);
    EXPECT_EQ(screen.editingStyleForRow(table, {1, 0}), EditingStyle::Delete);
    EXPECT_EQ(screen.editingStyleForRow(table, {7, 7}), EditingStyle::Delete);
    EXPECT_TRUE(screen.shouldIndentWhileEditing(table, {1, 0}));
    EXPECT_EQ(screen.heightForRow(table, {1, 0}), table.rowHeight());
    screen.didSelectRow(table, {5, 9}); // beyond the groups: ignored
    int selected = -1;
    auto first = std::static_pointer_cast<GenericCellController>(screen.cellController(table, {0, 1}));
    first->onSelect = [&](GenericCellController& r, IndexPath) { selected = r.tag(); };
    screen.didSelectRow(table, {0, 1});
    EXPECT_EQ(selected, 2);
}

TEST(GenericTable, InputRowsKeepTheirCellAndHeight) {
    TableView table;
    TextInputCellController text(1);
    // As high before the cell exists as after.
    EXPECT_EQ(text.heightForRow(table, {0, 0}), 44);
    TextInputCell* cell = text.cell();
    EXPECT_EQ(text.cellForRow(table, {0, 0}), cell);
    cell->textField()->setText(QStringLiteral("Москва"));
    EXPECT_EQ(static_cast<TextInputCell*>(text.cellForRow(table, {0, 0}))->textField()->text(),
              QStringLiteral("Москва"));
    SwitchInputCellController toggle(2);
    EXPECT_EQ(toggle.heightForRow(table, {0, 1}), 44);
    EXPECT_EQ(toggle.cell(), toggle.cell());
}

TEST(GenericTable, MultiCellSplitsTheRowByPercent) {
    JeansStyle::install();
    MultiCellController controller;
    MultiCell* cell = controller.multiCell();
    auto* city = MultiCellController::newTextInputCell();
    auto* state = MultiCellController::newTextInputCell();
    auto* zip = MultiCellController::newTextInputCell();
    cell->addCell(city, 1, 50);
    cell->addCell(state, 2, 20);
    cell->addCell(zip, 3, 30);
    cell->addCell(MultiCellController::newTextInputCell(), 2, 90); // tag taken: ignored (and not adopted)
    ASSERT_EQ(cell->items().size(), 3);
    cell->resize(300, 44);
    cell->show();
    cell->contentView()->setGeometry(0, 0, 300, 44);
    cell->removeCellWithTag(42);
    cell->addCell(nullptr, 5, 10);
    cell->removeCellWithTag(3);
    cell->addCell(zip = MultiCellController::newTextInputCell(), 3, 30);
    EXPECT_EQ(city->geometry().x(), 0);
    EXPECT_EQ(city->geometry().width(), 146);
    EXPECT_EQ(state->geometry().x(), 150);
    EXPECT_EQ(state->geometry().width(), 58);
    EXPECT_EQ(zip->geometry().x(), 212);
    EXPECT_EQ(zip->geometry().width(), 88);
}

TEST(Cells, ContactNamesShareTheirRoomAndPeerTextStaysPlain) {
    EXPECT_EQ(UVOBuddiesCustomCell::nameWidths(200, 80, 60), std::make_pair(80, 115));
    // Both names do not fit: the first name gets at most two thirds.
    EXPECT_EQ(UVOBuddiesCustomCell::nameWidths(200, 180, 120), std::make_pair(130, 65));
    EXPECT_EQ(UVOBuddiesCustomCell::nameWidths(200, 180, 0), std::make_pair(200, 0));
    UVOBuddiesCustomCell cell;
    cell.resize(320, 60);
    cell.setContact(QStringLiteral("<b>Иван</b>"), QString(), QString(),
                    QStringLiteral("check_online_image.png"));
    EXPECT_EQ(cell.firstNameLabel()->textFormat(), Qt::PlainText);
    EXPECT_TRUE(cell.lastNameLabel()->isHidden());
    EXPECT_TRUE(cell.statusLabel()->isHidden());

    KVSwitcherCell row;
    row.resize(320, 44);
    row.show();
    row.label()->setText(QStringLiteral("Звук"));
    row.contentView()->resize(320, 44);
    row.resize(321, 44);
    EXPECT_EQ(row.switcher()->x() + row.switcher()->width(), row.contentView()->width() - 20);
}

TEST(RowControllers, CopyOnlyWhatDiffersAndCacheHeightsPerWidth) {
    UITableViewCellController row;
    row.text = QStringLiteral("Имя");
    row.detailText = QStringLiteral("Иван");
    TableCell cell(CellStyle::Value1, QStringLiteral("UITableViewCell"));
    EXPECT_GT(row.configure(cell).layout, 0);
    const auto again = row.configure(cell);
    EXPECT_EQ(again.layout, 0);
    EXPECT_EQ(again.display, 0);
    UITableViewCellController nullText;
    EXPECT_GT(nullText.configure(cell).layout, 0) << "a null text is set again every time";
    EXPECT_GT(nullText.configure(cell).layout, 0);
    // Fonts and colours left unset keep what the reused cell had.
    const QFont before = cell.textLabel()->font();
    row.configure(cell);
    EXPECT_EQ(cell.textLabel()->font(), before);

    SubValueCellController value;
    value.setSubvalue(QString());
    EXPECT_EQ(value.subvalue(), QStringLiteral(""));

    TableView plain(TableStyle::Plain);
    plain.resize(320, 480);
    SubTextCellController text;
    text.setText(QStringLiteral("Статус"));
    text.setSubtext(QStringLiteral("коротко"));
    EXPECT_EQ(text.heightForRow(plain, {0, 0}), plain.rowHeight());
    text.setSubtext(QStringLiteral(
        "очень длинный текст, который никак не помещается рядом с заголовком строки и переносится"));
    const int tall = *text.heightForRow(plain, {0, 0});
    EXPECT_GT(tall, plain.rowHeight() + 5);
    EXPECT_TRUE(text.heightCached());
    plain.resize(480, 320);
    EXPECT_LT(*text.heightForRow(plain, {0, 0}), tall);
    TableView grouped(TableStyle::Grouped);
    grouped.resize(320, 480);
    EXPECT_GE(SubTextCell::rowHeight(grouped, QStringLiteral("Статус"), text.subtext(),
                                     SubTextCell::defaultSubtextFont(), CellAccessory::None),
              tall);
    EXPECT_EQ(UITableViewCellController::accessoryAllowance(CellAccessory::DetailDisclosureButton), 39);
}

TEST(RowControllers, PictureAlignmentAndEditingAccessoryAreCopiedOnlyWhenTheyDiffer) {
    UITableViewCellController row;
    row.text = QStringLiteral("Фото");
    row.detailText = QStringLiteral("3");
    row.image = QImage(16, 16, QImage::Format_ARGB32_Premultiplied);
    row.image.fill(Qt::green);
    row.textAlignment = 1;
    row.accessoryType = CellAccessory::Checkmark;
    TableCell cell(CellStyle::Value1, QStringLiteral("UITableViewCell"));
    cell.setEditingAccessory(CellAccessory::DisclosureIndicator);
    row.configure(cell);
    EXPECT_FALSE(cell.imageView()->pixmap().isNull());
    EXPECT_TRUE(cell.textLabel()->alignment() & Qt::AlignHCenter);
    EXPECT_EQ(cell.editingAccessory(), CellAccessory::Checkmark) << "the row's accessory while editing";
    const auto again = row.configure(cell);
    EXPECT_EQ(again.layout + again.display, 0);

    // A new picture is copied; dropping it clears the reused cell's picture.
    row.image = QImage();
    EXPECT_GT(row.configure(cell).layout, 0);
    EXPECT_TRUE(cell.imageView()->pixmap().isNull());
}

TEST(RowControllers, PictureTextRowsCacheTheirHeightPerWidthAndImageSize) {
    TableView plain(TableStyle::Plain);
    plain.resize(320, 480);
    SubImageTextCellController row;
    row.setText(QStringLiteral("Новости"));
    EXPECT_EQ(row.heightForRow(plain, {0, 0}), plain.rowHeight()) << "no text and no picture";
    row.setImageSize(QSize(50, 50));
    row.setSubtext(QStringLiteral("коротко"));
    EXPECT_EQ(row.heightForRow(plain, {0, 0}), plain.rowHeight() + 5 + 50);
    row.imageUrl = QStringLiteral("http://127.0.0.1:9/p.png");
    EXPECT_TRUE(row.heightCached()) << "the picture's address leaves the height";
    plain.resize(480, 320);
    row.setSubtext(QString(400, QLatin1Char('a')).replace(QLatin1String("aaaa"), QLatin1String("aaa ")));
    const int wide = *row.heightForRow(plain, {0, 0});
    plain.resize(320, 480);
    EXPECT_GT(*row.heightForRow(plain, {0, 0}), wide) << "a narrower table wraps the text more";

    std::unique_ptr<TableCell> cell(row.cellForRow(plain, {0, 0}));
    auto* own = qobject_cast<SubImageTextCell*>(cell.get());
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->imageView()->urlString(), row.imageUrl);
    const auto again = row.configure(*cell);
    EXPECT_EQ(again.layout + again.display, 0) << "the same address is not loaded again";
    own->resize(320, 120);
    const int titleHeight = own->mainLabel()->height();
    EXPECT_EQ(own->imageView()->geometry(), QRect(10, 10 + titleHeight + 5, 50, 50));
    EXPECT_EQ(own->subtextLabel()->x(), 10 + 50 + 10);
}

TEST(RowControllers, ValueRowsShrinkTheirFontsToFitDownToTheMinimum) {
    SubValueCellController row;
    row.text = QStringLiteral("Электронная почта для связи");
    row.setSubvalue(QStringLiteral("ivan.petrov.1987@mail.example.com"));
    row.titleFitting = {true, 10};
    row.subvalueFitting = {true, 8};
    row.subvalueTextAlignment = 0;
    SubValueCell cell(QStringLiteral("SubValueCell"));
    cell.resize(320, 44);
    cell.show();
    const auto sizeOf = [](const QFont& f) {
        return f.pixelSize() > 0 ? double(f.pixelSize()) : f.pointSizeF();
    };
    const double before = sizeOf(cell.subvalueLabel()->font());
    row.configure(cell);
    QLabel* value = cell.subvalueLabel();
    EXPECT_LT(sizeOf(value->font()), before);
    EXPECT_GE(sizeOf(value->font()), 8);
    EXPECT_TRUE(value->alignment() & Qt::AlignLeft);
    EXPECT_GE(cell.mainLabel()->width(), 90) << "the title keeps its 90 points";

    // A short value on the reused cell gets its full size back.
    row.setSubvalue(QStringLiteral("да"));
    row.configure(cell);
    EXPECT_DOUBLE_EQ(sizeOf(value->font()), before);
}

TEST(RowControllers, TheSelectedPictureStandsInWhileTheRowIsHighlighted) {
    TableView table(TableStyle::Plain);
    table.resize(320, 480);
    UITableViewCellController row;
    row.text = QStringLiteral("Друзья");
    row.detailText = QStringLiteral("12");
    row.image = QImage(16, 16, QImage::Format_ARGB32_Premultiplied);
    row.image.fill(Qt::blue);
    row.selectedImage = QImage(16, 16, QImage::Format_ARGB32_Premultiplied);
    row.selectedImage.fill(Qt::white);
    std::unique_ptr<TableCell> cell(row.cellForRow(table, {0, 0}));
    const auto shownColour = [&] { return cell->imageView()->pixmap().toImage().pixelColor(8, 8); };
    EXPECT_EQ(shownColour(), QColor(Qt::blue));
    cell->setHighlighted(true);
    EXPECT_EQ(shownColour(), QColor(Qt::white));
    cell->setHighlighted(false);
    EXPECT_EQ(shownColour(), QColor(Qt::blue));
    cell->setSelected(true);
    EXPECT_EQ(shownColour(), QColor(Qt::white));
}
