// The directory search forms' rules: the KVIM form's place columns and ids and its age range, the UVO
// form's ordered age lists with a range sent only once confirmed, and the sex menu.
#include "Classes/profiles/search/directoryforms.h"
#include "Classes/uikit/cells/morecells.h"
#include "Classes/uikit/strings/localization.h"
#include "Classes/uikit/tables/generictable.h"
#include "Classes/uikit/widgets/controls.h"
#include "platform/ui/bottomslot.h"
#include "platform/ui/navigationstack.h"
#include "platform/ui/window.h"

#include <QAction>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <gtest/gtest.h>

using namespace profiles;

namespace {

// An entry is an id, a name and, where the place has parts, a list of entries of the same shape.
// The ids differ on every level, so an id found in a result tells which column it came from.
// Остров has no list, which covers the country without regions.
const QByteArray kPlaces = R"([
  [10, "Страна А", [
    [11, "Столица"],
    [12, "Область", [[121, "Город Один"], [122, "Город Два"]]]
  ]],
  [30, "Остров"]
])";

// Fixture for both forms, with the form's class as the parameter. GoogleTest builds a new fixture
// object for every test, so window and stack carry nothing over from one test to the next.
template <typename Form>
class FormTest : public ::testing::Test {
protected:
    // Puts the form on top of a plain root screen in a shown window. The arguments go to the
    // form's constructor after the null first one: the KVIM form takes its places there, the UVO
    // form takes nothing.
    template <typename... Args>
    Form* open(Args&&... args) {
        window.resize(360, 640);
        stack = new platform::ui::NavigationStack(new platform::ui::Screen);
        window.setRootScreen(stack);
        auto* form = new Form(nullptr, std::forward<Args>(args)...);
        stack->push(form, false);
        window.show();
        // The tests read lists and cells right after this returns, so the view has to be built by
        // now.
        form->loadViewIfNeeded();
        return form;
    }
    platform::ui::Window window;
    // Null until open() has run; kept so that a test can check which screen is on top.
    platform::ui::NavigationStack* stack = nullptr;
};

using KvimFormTest = FormTest<SearchKVIMViewController>;
using UvoFormTest = FormTest<SearchUVOViewController>;

// turnPlace(column, row) turns one of three columns: countries, regions, cities. Row 0 stands for
// no choice in the first column and for the parent place itself in the other two. placeIds() gives
// a country id and a deeper place's id, and at most one of them is set here.
TEST_F(KvimFormTest, PlaceColumnsGiveTheCountryOrTheDeepestPlaceId) {
    const PlacesHolder places(kPlaces);
    SearchKVIMViewController* form = open(places);
    EXPECT_EQ(form->titleForPlace(0, 0, 0), uikit::loc("Not chosen"));
    EXPECT_EQ(form->placeIds(), std::make_pair(0, 0));
    EXPECT_EQ(form->placeList(0)->count(), 3); // "Not chosen" and two countries
    EXPECT_EQ(form->placeList(1)->count(), 0);

    // A country comes with its first region.
    form->turnPlace(0, 1);
    EXPECT_EQ(form->placeCity(), 1);
    // Row 1 of the regions is Столица, id 11. With a place below the country chosen, the country's
    // half of the pair is 0.
    EXPECT_EQ(form->placeIds(), std::make_pair(0, 11));
    EXPECT_EQ(form->placeList(1)->count(), 3); // the country's own name and its two regions
    EXPECT_EQ(form->placeList(2)->count(), 1); // a region without cities: its own name only
    // The country itself: its id.
    form->turnPlace(1, 0);
    EXPECT_EQ(form->placeIds(), std::make_pair(10, 0));
    EXPECT_EQ(form->placeCell()->detailTextLabel()->text(), QStringLiteral("Страна А"));
    // A city.
    form->turnPlace(1, 2);
    // The region has to be turned first, since it decides what the third column lists. For Область
    // row 0 is the region itself, row 1 is 121 and row 2 is 122.
    form->turnPlace(2, 2);
    EXPECT_EQ(form->placeIds(), std::make_pair(0, 122));
    EXPECT_EQ(form->titleForPlace(form->placeCountry(), form->placeCity(), form->placeArea()),
              QStringLiteral("Город Два"));
    // A country without regions.
    form->turnPlace(0, 2);
    // The region and city rows left at 2 by the step before must be dropped with the old country,
    // as Остров has nothing at those rows.
    EXPECT_EQ(form->placeCity(), 0);
    EXPECT_EQ(form->placeIds(), std::make_pair(30, 0));
    // The request carries the same pair as placeIds(), under two keys.
    EXPECT_EQ(form->paramsRequest().value("country"), 30);
    EXPECT_EQ(form->paramsRequest().value("city"), 0);
}

TEST_F(KvimFormTest, TheAgeRangeIsTakenWhileTheListsTurnAndNoDateIsSent) {
    const PlacesHolder places(kPlaces);
    SearchKVIMViewController* form = open(places);
    EXPECT_EQ(form->ageCell()->detailTextLabel()->text(), uikit::loc("Choose the age"));
    // In these lists the row number is the age. The rows are turned the wrong way round on
    // purpose, 40 as the start and 25 as the end, and the form reports them as 25 to 40.
    form->ageSinceList()->setCurrentRow(40);
    form->ageUntilList()->setCurrentRow(25);
    // Closing the picker by cancelling still leaves the range in force, unlike in the UVO form.
    Q_EMIT form->agePicker()->cancelled();
    EXPECT_EQ(form->ageSince(), 25);
    EXPECT_EQ(form->ageUntil(), 40);
    EXPECT_EQ(form->ageCell()->detailTextLabel()->text(),
              uikit::loc("Since %i until %i years old").arg(25).arg(40));
    const QVariantMap request = form->paramsRequest();
    EXPECT_EQ(request.value("sinceAge"), 25);
    EXPECT_EQ(request.value("untilAge"), 40);
    EXPECT_EQ(request.value("online"), true);
    EXPECT_EQ(request.value("firstname"), QString());
    // With no date chosen the key is left out of the request altogether.
    EXPECT_FALSE(request.contains("birthday"));
    EXPECT_EQ(form->birthdayCell()->detailTextLabel()->text(), uikit::loc("Choose the date"));
}

TEST_F(UvoFormTest, TheListsStayOrderedAndOnlyAConfirmedRangeIsSent) {
    SearchUVOViewController* form = open();
    QVariantMap request = form->paramsRequest();
    EXPECT_EQ(request.value("gender"), 0);
    EXPECT_EQ(request.value("online"), true);
    EXPECT_EQ(request.value("hasUserpic"), true);
    EXPECT_EQ(request.value("nickname"), QString());
    EXPECT_FALSE(request.contains("sinceAge"));

    form->ageUntilList()->setCurrentRow(30);
    // A start of 50 is past the end of 30, so the two rows change places in the lists themselves:
    // the start list shows 30 and the end list 50.
    form->ageSinceList()->setCurrentRow(50);
    EXPECT_EQ(form->ageSinceList()->currentRow(), 30);
    EXPECT_EQ(form->ageUntilList()->currentRow(), 50);

    // Here the rows stay in order at both steps, 20 to 50 and then 20 to 30, so nothing is
    // exchanged.
    form->ageSinceList()->setCurrentRow(20);
    form->ageUntilList()->setCurrentRow(30);
    // Done puts the range on the cell and into the request, which had no sinceAge at the start.
    Q_EMIT form->agePicker()->done();
    EXPECT_EQ(form->ageCell()->detailTextLabel()->text(),
              uikit::loc("Since %i until %i years old").arg(20).arg(30));
    EXPECT_EQ(form->paramsRequest().value("sinceAge"), 20);
    EXPECT_EQ(form->paramsRequest().value("untilAge"), 30);

    // Cancelled, even after an earlier Done: no range.
    Q_EMIT form->agePicker()->cancelled();
    EXPECT_EQ(form->ageCell()->detailTextLabel()->text(), uikit::loc("Choose the age"));
    EXPECT_FALSE(form->paramsRequest().contains("sinceAge"));

    // This switch stands for hasUserpic, which began as true. The request is built again from the
    // form at the next call; the copy taken at the top of the test does not change.
    form->switchCell(1)->switcher()->setOn(false);
    EXPECT_EQ(form->paramsRequest().value("hasUserpic"), false);
}

TEST_F(UvoFormTest, TheSexMenuSetsTheGender) {
    SearchUVOViewController* form = open();
    QMenu* menu = form->showGenderMenu();
    ASSERT_TRUE(menu);
    // An assertion that stops the test, because the lines below index the third action.
    ASSERT_EQ(menu->actions().size(), 3);
    EXPECT_EQ(menu->actions().at(2)->text(), uikit::loc("Female"));
    menu->actions().at(2)->trigger();
    EXPECT_EQ(form->gender(), DirectorySearchForm::Gender::Female);
    // The gender goes out as a number: 0 at the start, 2 for Female.
    EXPECT_EQ(form->paramsRequest().value("gender"), 2);
    // An empty keyword searches nothing.
    EXPECT_FALSE(form->searchByTopField());
    // The chosen gender alone does not start this search, and no results screen is pushed over the
    // form.
    EXPECT_EQ(stack->top(), form);
}

} // namespace
