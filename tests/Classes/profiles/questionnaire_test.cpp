// The questionnaire search: the places table and its paths, and the request that the form builds from
// its answers (untouched, confirmed and cancelled pickers, places at each depth, a switch out of sight).
#include "Classes/profiles/search/placesholder.h"
#include "Classes/profiles/search/questionnaire.h"
#include "Classes/uikit/cells/cells.h"
#include "Classes/uikit/cells/morecells.h"
#include "Classes/uikit/strings/localization.h"
#include "Classes/uikit/tables/generictable.h"
#include "Classes/uikit/widgets/controls.h"
#include "Classes/uikit/widgets/keyboardpull.h"
#include "platform/ui/navigationstack.h"
#include "platform/ui/window.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <gtest/gtest.h>

using namespace profiles;

namespace {

const QByteArray kPlaces = R"([
  [10, "Страна А", [
    [11, "Столица"],
    [12, "Область", [[121, "Город Один"], [122, "Город Два"]]]
  ]],
  [20, "Страна Б", [[21, "Край", [[211, "Порт"], [212, "Посёлок городского типа Верхнее Заозёрье у самой воды"]]]]],
  [30, "Остров"],
  [121, "Тёзка"]
])";

TEST(PlacesHolder, PathsNamesIdsAndCounts) {
    const PlacesHolder places(kPlaces);
    EXPECT_EQ(places.countForIndexPath({}), 4);
    EXPECT_EQ(places.countForIndexPath({0}), 2);
    EXPECT_EQ(places.countForIndexPath({0, 0}), 0); // a region without cities
    EXPECT_EQ(places.countForIndexPath({0, 1}), 2);
    EXPECT_EQ(places.countForIndexPath({2}), 0); // an entry of two elements has no children
    EXPECT_EQ(places.countForIndexPath({0, 1, 0}), 0);
    EXPECT_EQ(places.placeForIndexPath({0, 1, 1}), QStringLiteral("Город Два"));
    EXPECT_EQ(places.placeIndexForIndexPath({1, 0, 0}), 211);
    EXPECT_EQ(places.placeIndexForIndexPath({1}), 20);
    EXPECT_TRUE(places.placeForIndexPath({}).isNull());
    EXPECT_TRUE(places.placeForIndexPath({0, 1, 0, 0}).isNull());
    EXPECT_TRUE(places.placeForIndexPath({9}).isNull());
    EXPECT_FALSE(places.placeIndexForIndexPath({0, 5}));
    EXPECT_EQ(places.placeForId(11), QStringLiteral("Столица"));
    EXPECT_TRUE(places.placeForId(999).isNull());
    // Of two entries with one id the later is named.
    EXPECT_EQ(places.placeForId(121), QStringLiteral("Тёзка"));

    const PlacesHolder broken("[[1, ");
    EXPECT_EQ(broken.countForIndexPath({}), 0);
    EXPECT_TRUE(broken.placesMap().isEmpty());
    EXPECT_FALSE(broken.placeIndexForIndexPath({0}));
}

TEST(PlacesHolder, TheBundledFileHasCountriesRegionsAndCities) {
    const PlacesHolder& places = PlacesHolder::sharedInstance();
    ASSERT_GT(places.countForIndexPath({}), 5);
    EXPECT_EQ(places.placeForIndexPath({0}), QStringLiteral("Россия"));
    EXPECT_GT(places.countForIndexPath({0}), 3);
    EXPECT_FALSE(places.placeForId(1901).isEmpty());
}

class QuestionnaireTest : public ::testing::Test {
protected:
    void SetUp() override {
        window.resize(360, 640);
        stack = new platform::ui::NavigationStack(new platform::ui::Screen);
        window.setRootScreen(stack);
        form = new SearchByAnketaViewController(places);
        stack->push(form, false);
        window.show();
        form->loadViewIfNeeded();
    }
    int locationRows() {
        return form->numberOfRows(*form->tableView(), SearchByAnketaViewController::Location);
    }
    // Picks the place at `path` through the list screens, as a tap on each level does.
    void pick(const PlacePath& path) {
        SearchCountryViewController* list = form->placeListForRow(int(path.size()) - 1);
        ASSERT_TRUE(list);
        stack->push(list, false);
        list->loadViewIfNeeded();
        ASSERT_EQ(list->parentPath(), path.mid(0, path.size() - 1));
        list->didSelectRow(*list->tableView(), {0, path.last()});
        EXPECT_EQ(stack->top(), form);
    }

    const PlacesHolder places{kPlaces};
    platform::ui::Window window;
    platform::ui::NavigationStack* stack = nullptr;
    SearchByAnketaViewController* form = nullptr;
};

TEST_F(QuestionnaireTest, AnUntouchedFormAsksForTheFirstCountryAndNothingElse) {
    const QVariantMap params = form->searchParams();
    EXPECT_EQ(params.value("gender"), 0);
    EXPECT_EQ(params.value("zodialSignIndex"), 0);
    EXPECT_EQ(params.value("country"), 10);
    EXPECT_EQ(params.value("online"), false);
    for (const char* absent :
         {"firstname", "lastname", "nickname", "sinceAge", "untilAge", "city", "cityName"}) {
        EXPECT_FALSE(params.contains(QLatin1String(absent))) << absent;
    }
    EXPECT_EQ(locationRows(), 2);
}

TEST_F(QuestionnaireTest, PickersSendOnlyWhatDoneConfirmed) {
    form->firstNameCell()->textField()->setText(QStringLiteral(" Ольга "));
    form->sexPicker()->pickerView()->setCurrentRow(2);
    form->onSexDone();
    form->zodiacPicker()->pickerView()->setCurrentRow(10);
    form->onZodiacDone();

    // Turned and cancelled: no range.
    form->ageFromList()->setCurrentRow(20 - 17);
    form->ageToList()->setCurrentRow(30 - 17);
    form->closePickers();
    EXPECT_FALSE(form->searchParams().contains("sinceAge"));
    EXPECT_EQ(form->ageCell()->value()->text(), uikit::loc("_search_anketa_age_default"));

    // Turned upside down and confirmed: the lower age first.
    form->ageFromList()->setCurrentRow(30 - 17);
    form->ageToList()->setCurrentRow(20 - 17);
    form->onAgeDone();
    EXPECT_EQ(form->ageCell()->value()->text(), QStringLiteral("20 - 30"));
    // A later cancelled turn keeps the confirmed range.
    form->ageFromList()->setCurrentRow(0);
    form->closePickers();

    const QVariantMap params = form->searchParams();
    EXPECT_EQ(params.value("firstname"), QStringLiteral("Ольга"));
    EXPECT_EQ(params.value("gender"), 2);
    EXPECT_EQ(params.value("zodialSignIndex"), 10);
    EXPECT_EQ(params.value("sinceAge"), 20);
    EXPECT_EQ(params.value("untilAge"), 30);
    EXPECT_EQ(form->sexCell()->value()->text(), uikit::loc("_register_sex_2"));
    EXPECT_EQ(form->zodiacCell()->value()->text(), uikit::loc("Capricorn"));
}

TEST_F(QuestionnaireTest, PlacesAtEachDepthAndTheRowsThatFollow) {
    // Region and city lists need the level above.
    EXPECT_FALSE(form->placeListForRow(2));

    pick({0});
    pick({0, 0}); // a region without cities: still two rows; the region is the city
    EXPECT_EQ(locationRows(), 2);
    QVariantMap params = form->searchParams();
    EXPECT_EQ(params.value("country"), 10);
    EXPECT_EQ(params.value("city"), 11);
    EXPECT_EQ(params.value("cityName"), QStringLiteral("Столица"));

    pick({0, 1});
    EXPECT_EQ(locationRows(), 3);
    pick({0, 1, 1});
    EXPECT_EQ(locationRows(), 3);
    EXPECT_EQ(form->placeValue(2), QStringLiteral("Город Два"));
    EXPECT_EQ(form->searchParams().value("city"), 122);

    // Another country: region and city are empty again.
    pick({1});
    EXPECT_EQ(locationRows(), 2);
    EXPECT_TRUE(form->placeValue(1).isEmpty());
    params = form->searchParams();
    EXPECT_EQ(params.value("country"), 20);
    EXPECT_FALSE(params.contains("city"));
    // The list opens on the current choice.
    SearchCountryViewController* list = form->placeListForRow(0);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->currentIndex(), 1);
    delete list;
}

TEST_F(QuestionnaireTest, PlaceRowsAreSearchFormRowsThatLeadToTheirListsAndShortenALongName) {
    pick({1});
    pick({1, 0});
    pick({1, 0, 1});
    const QString name = places.placeForIndexPath({1, 0, 1});
    for (int row = 0; row < 3; ++row) {
        uikit::KVSearchPickerCell* cell = form->placeCell(row);
        EXPECT_TRUE(cell->indicator()->isHidden()) << row;
        EXPECT_EQ(cell->accessory(), platform::ui::CellAccessory::DisclosureIndicator) << row;
        EXPECT_FALSE(cell->inputView()) << row;
    }
    EXPECT_EQ(form->placeCell(1)->value()->text(), QStringLiteral("Край"));
    EXPECT_TRUE(form->placeCell(1)->value()->toolTip().isEmpty());
    // The city's name does not fit beside its label: it ends in an ellipsis within the row, whole in
    // the tool tip, and the label keeps its full text.
    QLabel* value = form->placeCell(2)->value();
    EXPECT_TRUE(value->text().endsWith(QChar(0x2026))) << value->text().toStdString();
    EXPECT_LE(value->fontMetrics().horizontalAdvance(value->text()), value->width());
    EXPECT_LE(value->geometry().right(), form->placeCell(2)->contentView()->width());
    EXPECT_EQ(value->toolTip(), name);
    QLabel* label = form->placeCell(2)->label();
    EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text()));
    EXPECT_EQ(form->searchParams().value("cityName"), name);
}

TEST_F(QuestionnaireTest, TheOnlineSwitchIsReadEvenWhenItsRowIsOutOfSight) {
    form->onlineCell()->switcher()->setOn(true);
    window.resize(360, 200);
    form->tableView()->scrollToRow({0, 0}, platform::ui::ScrollPosition::Top);
    EXPECT_EQ(form->searchParams().value("online"), true);
}

} // namespace
