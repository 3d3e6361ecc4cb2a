// The rating screen: its texts and picture, each button's way out (rate, feedback, no thanks) with its
// report.
#include "Classes/shell/screens/ratescreen.h"

#include "Classes/services/analytics/analytics.h"
#include "Classes/services/analytics/vocabulary.h"
#include "Classes/shell/prefs/preferenceservice.h"
#include "Classes/uikit/strings/localization.h"
#include "Classes/uikit/widgets/controls.h"
#include "platform/ui/window.h"
#include "tests/Classes/shell/datafolder.h"
#include "tests/support/testsupport.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPointer>
#include <gtest/gtest.h>

using namespace shell;
using namespace services;

namespace {

// Presents the rating screen over a plain root screen. A recording sink takes the reports, and
// opened_ notes which of the two actions ran, so no real page or form is opened. Together with the
// stored preference these show everything a button did.
class RateScreen : public shell::test::DataFolderTest {
protected:
    void SetUp() override {
        DataFolderTest::SetUp();
        sink_ = std::make_shared<analytics::RecordingSink>();
        // setSink hands back the sink it replaces. It is kept so that TearDown can restore it,
        // since the sink is shared by the whole process.
        previous_ = analytics::setSink(sink_);
        prefs_ = std::make_unique<MCPreferenceService>(platform::UserDefaults::standard());
        window_ = std::make_unique<platform::ui::Window>();
        window_->setRootScreen(new platform::ui::Screen);
        window_->show();
    }
    // The order follows who uses whom. The screen was built on *prefs_, so the window that shows
    // it goes before the preferences, and the recording sink stays in place until both are gone.
    void TearDown() override {
        window_.reset();
        prefs_.reset();
        analytics::setSink(previous_);
        DataFolderTest::TearDown();
    }
    // Creates a new screen for each call, with actions that only write to opened_. It waits for
    // the view to load, since the tests go straight on to its labels and buttons.
    MCRateUVOViewController* present() {
        MCRateUVOViewController::Actions actions{[this] { opened_ << QStringLiteral("rate page"); },
                                                 [this] { opened_ << QStringLiteral("feedback form"); }};
        auto* screen = new MCRateUVOViewController(*prefs_, actions);
        window_->rootScreen()->present(screen, false);
        screen_ = screen;
        EXPECT_TRUE(tivra::test::waitUntil([&] { return screen->isViewLoaded(); }));
        return screen;
    }
    // Picks the action names of the web events in the viral category, in the order they were
    // reported. Other reports are passed over, so the tests can compare the whole list exactly.
    QStringList viralActions() const {
        QStringList actions;
        for (const analytics::Report& r : sink_->reports(analytics::Service::Web, QStringLiteral("event")))
            if (r.values.value(QStringLiteral("category")) == analytics::kCategoryViral)
                actions << r.values.value(QStringLiteral("action")).toString();
        return actions;
    }

    std::shared_ptr<analytics::RecordingSink> sink_;
    std::shared_ptr<analytics::Sink> previous_;
    std::unique_ptr<MCPreferenceService> prefs_;
    std::unique_ptr<platform::ui::Window> window_;
    QPointer<MCRateUVOViewController> screen_;
    QStringList opened_;
};

} // namespace

TEST_F(RateScreen, ShowsItsTextsAndPictureAndReportsTheView) {
    MCRateUVOViewController* s = present();
    EXPECT_FALSE(s->imageView()->pixmap().isNull());
    EXPECT_EQ(s->titleLabel()->text(), uikit::loc(QStringLiteral("If you like this app, please rate it!")));
    EXPECT_TRUE(s->textLabel()->text().contains(QLatin1Char('\n')));
    EXPECT_NE(s->rateusButton()->text(), QStringLiteral("Rate Us")); // translated, not the key
    EXPECT_EQ(s->feedbackLabel()->palette().color(QPalette::WindowText), uikit::UVOLabel::textColor());
    // Nothing overlaps or leaves the window at the first size.
    const QList<QWidget*> parts{s->imageView(),         s->titleLabel(),   s->textLabel(),
                                s->rateusButton(),      s->cancelButton(), s->feedbackLabel(),
                                s->sendFeedbackButton()};
    // The parts are listed from top to bottom, because each one is compared only with the part
    // before it. A part added to the screen has to be entered at its place in that order.
    for (qsizetype i = 0; i < parts.size(); ++i) {
        EXPECT_TRUE(s->rect().contains(parts[i]->geometry())) << parts[i]->objectName().toStdString();
        if (i > 0) {
            EXPECT_LE(parts[i - 1]->geometry().bottom(), parts[i]->geometry().top())
                << parts[i]->objectName().toStdString();
        }
    }
    // Exactly one report: presenting the screen counts as one view.
    EXPECT_EQ(viralActions(), QStringList{analytics::kActionRateUsViewed});
}

TEST_F(RateScreen, EachButtonClosesTheScreenAndOnlyNoThanksStopsTheQuestion) {
    struct Case {
        // A function and not a button, because every case presents a new screen and its buttons do
        // not exist until then.
        std::function<QAbstractButton*(MCRateUVOViewController*)> button;
        QString opened;
        QString action; // reported after the view
        bool disabled;
    };
    const QList<Case> cases{
        {[](auto* s) -> QAbstractButton* { return s->rateusButton(); }, QStringLiteral("rate page"),
         analytics::kActionRateUsClicked, false},
        {[](auto* s) -> QAbstractButton* { return s->sendFeedbackButton(); }, QStringLiteral("feedback form"),
         analytics::kActionRateUsFeedback, false},
        {[](auto* s) -> QAbstractButton* { return s->cancelButton(); }, QString(), QString(), true},
    };
    for (const Case& c : cases) {
        // The stored state and both logs start afresh for each case. The sink is cleared before
        // present(), since the view report made there is part of what is expected.
        MCRateUVOService::reset(*prefs_);
        opened_.clear();
        sink_->clear();
        MCRateUVOViewController* s = present();
        c.button(s)->click();
        // The screen may be destroyed once it has closed, so s is not touched after the click. The
        // root screen is asked instead whether it still presents anything.
        ASSERT_TRUE(tivra::test::waitUntil([&] { return !window_->rootScreen()->presentedScreen(); }))
            << c.opened.toStdString();
        EXPECT_EQ(opened_, c.opened.isEmpty() ? QStringList() : QStringList{c.opened});
        // For the rate button the list is the view followed by the click; for "no thanks" it is
        // the view alone.
        QStringList actions{analytics::kActionRateUsViewed};
        if (!c.action.isEmpty())
            actions << c.action;
        EXPECT_EQ(viralActions(), actions);
        EXPECT_EQ(MCRateUVOService::isDisabled(*prefs_), c.disabled);
    }
}
