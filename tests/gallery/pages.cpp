/*
 * Builds the sample pages that the gallery shows or saves: contact sheets of pictures, whole app
 * windows with panels or pushed screens, and plain widgets with controls or cells laid out by
 * hand. allPages() returns pairs of a name and a builder; no widget exists until a builder is
 * called, and the caller then owns the result. The artwork pages filter the known picture names
 * through namesWhere() and hand them to a PictureSheet. The window pages go through makeWindow(),
 * which sets up the tabs and stacks and then runs the page's own step on the window once it is
 * visible. Texts, colours and times are fixed, and the photos are drawn in code, so a page needs
 * no account or network data.
 */
#include "tests/gallery/pages.h"

#include "Classes/uikit/appearance/appearancemanager.h"
#include "Classes/uikit/appearance/barbuttons.h"
#include "Classes/uikit/appearance/jeansstyle.h"
#include "Classes/uikit/artwork/artwork.h"
#include "Classes/uikit/cells/cells.h"
#include "Classes/uikit/cells/messagetextview.h"
#include "Classes/uikit/cells/morecells.h"
#include "Classes/uikit/images/imageviews.h"
#include "Classes/uikit/panels/modalpanels.h"
#include "Classes/uikit/photos/photolightbox.h"
#include "Classes/uikit/screens/baseviewcontroller.h"
#include "Classes/uikit/screens/navigation.h"
#include "Classes/uikit/tables/generictable.h"
#include "Classes/uikit/tables/rowcontrollers.h"
#include "Classes/uikit/text/emoticons.h"
#include "Classes/uikit/utils/uiutils.h"
#include "Classes/uikit/widgets/alerts.h"
#include "Classes/uikit/widgets/controls.h"
#include "Classes/uikit/widgets/searchbar.h"
#include "Classes/uikit/widgets/statusstrip.h"
#include "platform/ui/navigationstack.h"
#include "platform/ui/tabcontainer.h"
#include "platform/ui/window.h"
#include <QLinearGradient>

#include <QApplication>
#include <QVBoxLayout>

#include <QPainter>

namespace gallery {

namespace {

// A contact sheet of pictures whose names start with one of the prefixes.
class PictureSheet : public QWidget {
public:
    // Flows the cells from left to right and starts a new row when the next one would pass 860. A
    // cell is 16 wider than its picture, and at least 106 wide to leave room for the name. With
    // pictures up to 90 wide the cells start at 12, 126, 240 and so on in steps of 114; the
    // seventh starts at 696 and ends at 802, while an eighth at 810 would end at 916 and so wraps.
    explicit PictureSheet(QStringList names) : names_(std::move(names)) {
        int x = 12, y = 12, rowHeight = 0;
        const int width = 860;
        for (const QString& name : names_) {
            const QSize s = uikit::Artwork::pointSize(name);
            const int cellW = std::max(s.width(), 90) + 16;
            // The row's height is known only once its last cell is placed, so y moves on here by
            // the tallest cell of the row just finished. A picture too wide for the sheet still
            // gets a row, as the test is not repeated after the wrap.
            if (x + cellW > width) {
                x = 12;
                y += rowHeight + 12;
                rowHeight = 0;
            }
            // The extra 30 matches what paintEvent() draws under the picture: the name's box
            // starts 10 below the picture's height and is 20 high. Change the two together.
            cells_.append(QRect(x, y, cellW, s.height() + 30));
            x += cellW + 8;
            rowHeight = std::max(rowHeight, s.height() + 30);
        }
        // The last row has not been added to y yet, so its height is added here. With no names the
        // sheet is 24 high: the two margins of 12.
        setFixedSize(width, y + rowHeight + 12);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), QColor(0xEC, 0xEC, 0xEC));
        QFont font(QStringLiteral("Inter"));
        font.setPixelSize(9);
        p.setFont(font);
        for (int i = 0; i < names_.size(); ++i) {
            const QRect cell = cells_[i];
            // The picture is fetched for the screen's pixel ratio, but placed by its size in
            // points, the same measure the constructor used for the cells. cells_ and names_ run
            // in parallel, one cell for each name.
            const QImage img = uikit::Artwork::image(names_[i], devicePixelRatioF());
            const QSize s = uikit::Artwork::pointSize(names_[i]);
            // Chooses the backdrop by name: a pale one for the families listed here, a dark blue
            // for the rest. The match is case-sensitive, hence both "button_" and "Button".
            const bool light = names_[i].contains(QLatin1String("grey")) ||
                               names_[i].contains(QLatin1String("button_")) ||
                               names_[i].contains(QLatin1String("Button")) ||
                               names_[i].startsWith(QLatin1String("switcher")) ||
                               names_[i].startsWith(QLatin1String("slider")) ||
                               names_[i].startsWith(QLatin1String("progress"));
            p.fillRect(QRect(cell.topLeft(), QSize(cell.width(), s.height() + 8)),
                       light ? QColor(0xF5, 0xF5, 0xF5) : QColor(0x2B, 0x55, 0x80));
            // The cell is at least 16 wider than the picture, so at least 8 stays free on either
            // side. The backdrop is 8 higher than the picture, which leaves 4 above and 4 below.
            p.drawImage(QPoint(cell.x() + (cell.width() - s.width()) / 2, cell.y() + 4), img);
            p.setPen(QColor(0x35, 0x35, 0x35));
            p.drawText(QRect(cell.x(), cell.y() + s.height() + 10, cell.width(), 20),
                       Qt::AlignHCenter | Qt::TextWordWrap, names_[i]);
        }
    }

private:
    QStringList names_;
    QList<QRect> cells_;
};

// Goes through the known names in the order Artwork gives them and keeps that order. Each sheet
// calls it with its own test, independent of the others, so one name may turn up on several sheets
// or on none.
QStringList namesWhere(const std::function<bool(const QString&)>& keep) {
    QStringList out;
    for (const QString& name : uikit::Artwork::knownNames()) {
        if (keep(name)) {
            out.append(name);
        }
    }
    return out;
}

// Draws a 1200 by 900 landscape in place of a photo file: a sky that darkens downwards, a disc for
// the sun and a ridge of hills. The hills are derived from the sky colour, so two colours are
// enough to tell one sample from another.
QImage samplePhoto(const QColor& sky, const QColor& sun) {
    QImage image(1200, 900, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, 0, 900);
    g.setColorAt(0, sky.lighter(140));
    g.setColorAt(1, sky.darker(130));
    p.fillRect(image.rect(), g);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(sun);
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(850, 300), 140, 140);
    p.setBrush(sky.darker(200));
    QPolygonF hills;
    // The first and last points are the bottom corners; they close the ridge line along the lower
    // edge, so the fill reaches the bottom of the picture.
    hills << QPointF(0, 900) << QPointF(0, 620) << QPointF(300, 480) << QPointF(620, 650) << QPointF(900, 520)
          << QPointF(1200, 640) << QPointF(1200, 900);
    p.drawPolygon(hills);
    return image;
}

// Asks for the picture at scale 2 whatever the screen is, since no widget is at hand to give its
// pixel ratio.
QIcon tabIcon(const QString& name) {
    QIcon icon;
    icon.addPixmap(QPixmap::fromImage(uikit::Artwork::image(name, 2)));
    return icon;
}

// A screen of message bubbles: plain peer text made into our XHTML.
class Messages : public platform::ui::Screen {
protected:
    void loadView() override {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(10, 10, 10, 10);
        column->setSpacing(8);
        // Each text tries a different part of the formatting: a bare "<" that must not be taken
        // for markup, web addresses with and without a full stop after them, a mail address and a
        // phone number, and emoticons written as signs, as words between stars and as Russian
        // words between colons.
        for (const QString& text :
             QStringList{QStringLiteral("a < b :-) www.example.com."),
                         QStringLiteral("Привет! Смотри фото на example.com/page1 ;-)"),
                         QStringLiteral("Пиши на ivan@example.com или звони +7 916 123-45-67 *THUMBS UP*"),
                         QStringLiteral(":Пиво: :Ок!: o_O 8-) :-D")}) {
            auto* view = new uikit::MessageTextView(this);
            view->setMessageText(text);
            column->addWidget(view);
        }
        // The stretch takes up the spare height, so the bubbles stay at the top and are not spread
        // over the screen.
        column->addStretch();
    }
};

// A form of input rows on the generic table kit.
class FormScreen : public uikit::BaseViewController {
public:
    FormScreen() { table_ = new Form(this); }

protected:
    // The table is in no layout, so it follows the screen's size only through this handler.
    void resizeEvent(QResizeEvent* event) override {
        uikit::BaseViewController::resizeEvent(event);
        table_->setGeometry(rect());
    }

private:
    class Form : public uikit::JEQWrappedGenericTableViewController {
    public:
        using JEQWrappedGenericTableViewController::JEQWrappedGenericTableViewController;
        // The inherited constructors do not fix the style; this one always asks for a grouped
        // table, so the form needs to pass only its parent.
        Form(QWidget* parent)
            : JEQWrappedGenericTableViewController(platform::ui::TableStyle::Grouped, parent) {
            show();
        }

    protected:
        // Makes the row controllers and fills their cells straight away. The controllers are held
        // by shared pointers, so they outlive this call for as long as the returned groups are
        // kept. The numbers 1, 2 and 3 are distinct within the form.
        uikit::TableGroups constructTableGroups() override {
            auto name = std::make_shared<uikit::TextInputCellController>(1);
            name->cell()->textLabel()->setText(QStringLiteral("Имя"));
            name->cell()->textField()->setText(QStringLiteral("Иван"));
            auto phone = std::make_shared<uikit::TextInputCellController>(2);
            phone->cell()->textLabel()->setText(QStringLiteral("Телефон"));
            phone->cell()->textField()->setPlaceholderText(QStringLiteral("+7 916 000-00-00"));
            auto notify = std::make_shared<uikit::SwitchInputCellController>(3);
            notify->cell()->textLabel()->setText(QStringLiteral("Уведомления"));
            notify->cell()->switcher()->setOn(true);
            // The outer braces list the groups and the inner ones their rows: the name and phone
            // together, then the switch in a group by itself.
            return {{name, phone}, {notify}};
        }
    };
    Form* table_;
};

// A contact list of the kit's contact cells.
class ContactList : public platform::ui::Screen, public platform::ui::TableDataSource {
public:
    // people_ has its initializer in the class, so it is filled before this body runs, and the
    // table can ask for rows as soon as setDataSource() is called. The table gets a plain pointer
    // to this screen, which is also its parent.
    ContactList() {
        search_ = new uikit::SearchBarWithCustomization(this);
        search_->setHideCancelButton(true);
        search_->show();
        table_ = new platform::ui::TableView(platform::ui::TableStyle::Plain, this);
        table_->setRowHeight(60);
        table_->setDataSource(this);
        table_->show();
    }
    int numberOfRows(platform::ui::TableView&, int) const override { return int(people_.size()); }
    platform::ui::TableCell* cellForRow(platform::ui::TableView& table,
                                        platform::ui::IndexPath index) override {
        // The static_cast is not checked at run time. It holds because this method supplies the
        // table's cells and makes only this one class; a second kind of cell would need an
        // identifier of its own.
        auto* cell = static_cast<uikit::UVOBuddiesCustomCell*>(
            table.dequeueReusableCell(QString::fromLatin1(uikit::UVOBuddiesCustomCell::kIdentifier)));
        if (!cell) {
            cell = new uikit::UVOBuddiesCustomCell;
        }
        // A reused cell still carries its former contact, so all the texts are set again for every
        // row. Each entry in people_ must have three strings, because they are read by position; a
        // missing part is an empty string and not a shorter list.
        const auto& p = people_[index.row];
        cell->setContact(p[0], p[1], p[2], QStringLiteral("check_online_image.png"));
        return cell;
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        platform::ui::Screen::resizeEvent(event);
        // The search bar keeps a fixed height of 44 and the table takes the rest: in an area 600
        // high the table starts at 44 and is 556 high. Both places of 44 must change together.
        search_->setGeometry(0, 0, width(), 44);
        table_->setGeometry(0, 44, width(), height() - 44);
    }

private:
    uikit::SearchBarWithCustomization* search_;
    platform::ui::TableView* table_;
    // The entries cover the cases a cell has to lay out: all three parts, no status, a double
    // surname that is long for a phone's width, no surname, and a status with an emoticon.
    QList<QStringList> people_{
        {QStringLiteral("Анна"), QStringLiteral("Смирнова"), QStringLiteral("На работе до шести")},
        {QStringLiteral("Борис"), QStringLiteral("Кузнецов"), QString()},
        {QStringLiteral("Екатерина"), QStringLiteral("Александровна-Водопьянова"),
         QStringLiteral("В отпуске :)")},
        {QStringLiteral("Иван"), QString(), QStringLiteral("Слушаю музыку")},
        {QStringLiteral("Мария"), QStringLiteral("Петрова"), QStringLiteral("Не беспокоить")}};
};

// The app's frame: four tabs, a stack with a pushed screen, and a badge.
QWidget* makeWindow(std::function<void(platform::ui::Window*)> extra = {}) {
    // The window is made without a parent and is returned to the caller, who deletes it.
    auto* window = new platform::ui::Window;
    auto* tabs = new platform::ui::TabContainer;
    const QStringList names{QStringLiteral("contacts"), QStringLiteral("chats"), QStringLiteral("calls"),
                            QStringLiteral("profile")};
    const QStringList titles{QStringLiteral("Контакты"), QStringLiteral("Чаты"), QStringLiteral("Звонки"),
                             QStringLiteral("Профиль")};
    for (int i = 0; i < names.size(); ++i) {
        // The first tab gets the contact list, the second the messages, and the last two an empty
        // screen. The casts give the branches of the conditional one common type, which it needs
        // to compile.
        platform::ui::Screen* root = i == 1 ? static_cast<platform::ui::Screen*>(new Messages)
                                            : (i == 0 ? static_cast<platform::ui::Screen*>(new ContactList)
                                                      : new platform::ui::Screen);
        root->setTitle(titles[i]);
        auto* stack = new platform::ui::NavigationStack(root);
        // Builds both picture names from the tab's short name: "chats" gives
        // "jeans.tabbar.chats.png" and "jeans.tabbar.chats.selected.png". names and titles are
        // read with the same index and must stay equal in length.
        tabs->addTab(stack, titles[i],
                     tabIcon(QStringLiteral("jeans.tabbar.") + names[i] + QStringLiteral(".png")),
                     tabIcon(QStringLiteral("jeans.tabbar.") + names[i] + QStringLiteral(".selected.png")));
    }
    // The chats tab is selected before the page's own step runs, so a step that asks for
    // selectedScreen() gets the stack with the messages.
    tabs->setSelectedIndex(1);
    tabs->setBadge(1, platform::ui::TabContainer::badgeText(120));
    window->setRootScreen(tabs);
    window->resize(360, 640);
    // An empty function tests false, and then the window is returned without being shown. With a
    // step to run, the window is shown first and its events handled, so that the step finds
    // screens with real sizes. The several rounds afterwards let events that queue further events
    // settle before the page is grabbed.
    if (extra) {
        window->show();
        QApplication::processEvents();
        extra(window);
        for (int i = 0; i < 5; ++i) {
            QApplication::processEvents();
        }
    }
    return window;
}

} // namespace

std::vector<Page> allPages() {
    std::vector<Page> pages;
    pages.push_back({QStringLiteral("artwork-bars"), [] {
                         // "bar" may stand anywhere in the name, so the "jeans.tabbar." pictures
                         // belong here as well as those of other bars.
                         return new PictureSheet(namesWhere([](const QString& n) {
                             return n.contains(QLatin1String("bar")) ||
                                    n.contains(QLatin1String("contacts.")) ||
                                    n == QLatin1String("hiding_shadow") || n == QLatin1String("bgPattern");
                         }));
                     }});
    pages.push_back(
        {QStringLiteral("artwork-bar-buttons"), [] {
             // The send_button names are joined by "or" and skip the exclusions, which apply to
             // the jeans names alone. "jeans.tabbar.chats.png", for one, is left out here because
             // it contains "bar".
             return new PictureSheet(namesWhere([](const QString& n) {
                 return (n.startsWith(QLatin1String("jeans.")) && !n.contains(QLatin1String("bar")) &&
                         !n.contains(QLatin1String("contacts")) && !n.contains(QLatin1String("rounded")) &&
                         !n.contains(QLatin1String("icon")) && !n.contains(QLatin1String("badge"))) ||
                        n.startsWith(QLatin1String("send_button"));
             }));
         }});
    pages.push_back({QStringLiteral("artwork-buttons"), [] {
                         // "utton" matches both "button" and "Button". The send buttons are
                         // dropped because the sheet before this one has them, and so are jeans
                         // names, unless they contain "rounded" or "badge", which that sheet
                         // leaves out.
                         return new PictureSheet(namesWhere([](const QString& n) {
                             return n.contains(QLatin1String("utton")) &&
                                    !n.startsWith(QLatin1String("send_button")) &&
                                    !(n.startsWith(QLatin1String("jeans.")) &&
                                      !n.contains(QLatin1String("rounded")) &&
                                      !n.contains(QLatin1String("badge")));
                         }));
                     }});
    pages.push_back({QStringLiteral("artwork-controls"), [] {
                         return new PictureSheet(namesWhere([](const QString& n) {
                             return n.startsWith(QLatin1String("progress")) ||
                                    n.startsWith(QLatin1String("slider")) ||
                                    n.startsWith(QLatin1String("switcher")) ||
                                    n.contains(QLatin1String("icon")) || n.contains(QLatin1String("check")) ||
                                    n.contains(QLatin1String("lightbox")) ||
                                    n.contains(QLatin1String("spinner")) ||
                                    n.contains(QLatin1String("placeholder")) ||
                                    n.contains(QLatin1String("arrow")) || n == QLatin1String("greyStrip");
                         }));
                     }});
    pages.push_back({QStringLiteral("artwork-statuses"), [] {
                         return new PictureSheet(namesWhere([](const QString& n) {
                             return n.startsWith(QLatin1String("status_")) ||
                                    n.startsWith(QLatin1String("korvel"));
                         }));
                     }});
    pages.push_back({QStringLiteral("artwork-emoticons"), [] {
                         // A name with neither a dot nor an underscore is kept; any other must end
                         // in "_big". So "bgPattern" passes this test as well, while
                         // "hiding_shadow" does not.
                         return new PictureSheet(namesWhere([](const QString& n) {
                             return !n.contains(u'.') && !n.contains(u'_')
                                        ? true
                                        : n.endsWith(QLatin1String("_big"));
                         }));
                     }});
    pages.push_back({QStringLiteral("window-chats"), [] { return makeWindow(); }});
    pages.push_back(
        {QStringLiteral("window-contacts"), [] {
             return makeWindow([](platform::ui::Window* window) {
                 // The cast relies on makeWindow() having set a TabContainer as the root screen.
                 // The same holds for the other steps that start from rootScreen().
                 qobject_cast<platform::ui::TabContainer*>(window->rootScreen())->setSelectedIndex(0);
             });
         }});
    pages.push_back({QStringLiteral("panel-text"), [] {
                         return makeWindow([](platform::ui::Window*) {
                             auto* panel = new uikit::KVModalTextInputController;
                             // The sample text has 30 characters, well within the limit of 140, so
                             // the panel is shown with room left.
                             panel->setMaxLength(140);
                             panel->setText(QStringLiteral("Еду домой, буду через 20 минут"));
                             panel->setDoneButtonTitle(QStringLiteral("Отправить"), 1);
                             panel->present();
                         });
                     }});
    pages.push_back({QStringLiteral("panel-textview"), [] {
                         return makeWindow([](platform::ui::Window*) {
                             auto* panel = new uikit::KVModalTextViewController;
                             panel->setText(
                                 QStringLiteral("Сегодня отличный день для прогулки по набережной!"));
                             // A fixed moment keeps the picture the same from run to run. The
                             // minute 5 and second 9 have one digit, so a missing leading zero
                             // would show.
                             panel->setTime(QDateTime(QDate(2026, 12, 28), QTime(17, 5, 9)));
                             panel->present();
                         });
                     }});
    pages.push_back({QStringLiteral("photo-viewer"), [] {
                         return makeWindow([](platform::ui::Window* window) {
                             auto* viewer = new uikit::PhotoLightBoxViewController;
                             // The three photos differ in both colours, so it is plain which one
                             // the viewer is showing.
                             viewer->setLocalImages(
                                 {samplePhoto(QColor(0x3B, 0x6F, 0xA2), QColor(0xE9, 0xB9, 0x6E)),
                                  samplePhoto(QColor(0x5E, 0xA6, 0x37), QColor(0xF2, 0xFA, 0xFC)),
                                  samplePhoto(QColor(0xD8, 0x43, 0x2E), QColor(0x1B, 0x3A, 0x5C))});
                             viewer->setTitleText(QStringLiteral("Фото из чата"));
                             window->rootScreen()->present(viewer, false);
                         });
                     }});
    pages.push_back({QStringLiteral("photo-grid"), [] {
                         return makeWindow([](platform::ui::Window* window) {
                             auto* viewer = new uikit::PhotoLightBoxViewController;
                             QList<QImage> photos;
                             for (int i = 0; i < 11; ++i) {
                                 // The product is taken before the remainder, so the hue goes up
                                 // in steps of 33: 0, 33, 66 and on to 330 for the eleventh photo.
                                 // All are different, which makes the order in the grid visible; a
                                 // twelfth would wrap from 363 to 3.
                                 photos.append(
                                     samplePhoto(QColor::fromHsv(i * 33 % 360, 120, 200), Qt::white));
                             }
                             viewer->setLocalImages(photos);
                             window->rootScreen()->present(viewer, false);
                             // Lets the viewer be shown and sized before it is switched to the
                             // grid.
                             QApplication::processEvents();
                             viewer->setGridMode(true, false);
                         });
                     }});
    pages.push_back({QStringLiteral("widgets"), [] {
                         // The children are placed by hand and have the page as their parent, so
                         // deleting the page deletes them too.
                         auto* page = new QWidget;
                         page->resize(360, 300);
                         page->setStyleSheet(QStringLiteral("background: #ECECEC;"));
                         auto* badge = new uikit::KVBadgeButton(page);
                         badge->move(20, 20);
                         // One badge has a single digit and the other three, to show how the badge
                         // copes with a short and a long number.
                         badge->setBadgeValue(7);
                         auto* badge2 = new uikit::KVBadgeButton(page);
                         badge2->move(80, 20);
                         badge2->setBadgeValue(120);
                         auto* bar = new uikit::MCAnimatedProgressBar(page);
                         // The bar names its own height, so only its place and width are fixed
                         // here.
                         bar->setGeometry(20, 70, 320, bar->progressBarHeight());
                         bar->setProgressValue(0.62, false);
                         auto* placeholder = new uikit::EmptyPlaceholderView(page);
                         placeholder->setFrameAlreadySet(true);
                         // Starts 110 down and is 190 high, so it ends exactly at the page's
                         // height of 300.
                         placeholder->setGeometry(0, 110, 360, 190);
                         placeholder->setContentInUpperSide(true);
                         placeholder->setImageName(QStringLiteral("check_online_image.png"));
                         placeholder->setText(QStringLiteral("История звонков пуста"));
                         return page;
                     }});
    pages.push_back({QStringLiteral("controls"), [] {
                         auto* page = new QWidget;
                         page->resize(360, 480);
                         page->setStyleSheet(QStringLiteral("background: #ECECEC;"));
                         auto* header = new QWidget(page);
                         header->setGeometry(0, 0, 360, 60);
                         header->setStyleSheet(QStringLiteral("background: #2E5E8E;"));
                         auto* title = new uikit::GradLabel(header);
                         title->setGeometry(0, 0, 360, 60);
                         title->setLabelFont(uikit::schemeFont(QStringLiteral("HelveticaNeue-Bold"), 29));
                         title->setGradient(Qt::white, QColor(0xC7, 0xEB, 0xF1));
                         title->setShadow(QColor(0, 0x2B, 0x47), QSizeF(0, 1), 2);
                         title->setTextAlignment(1);
                         title->setVerticalCentred(true);
                         title->setText(QStringLiteral("Тивра Почта"));
                         // y is the top of the next row for everything below. The four wide
                         // buttons land at 76, 130, 184 and 238, the two small ones at 292, and
                         // the switchers at 338. The slider then ends at 448, within the page's
                         // 480, so an added row of 54 would need a higher page.
                         int y = 76;
                         // Only the first entry names std::pair: the list takes its element type
                         // from it, and the other braces are converted to that type. Without it
                         // the loop would not compile.
                         for (const auto& [type, text] : {std::pair{276, "Войти"},
                                                          {273, "Удалить аккаунт"},
                                                          {16 | 8, "Зарегистрироваться"},
                                                          {16 | 2, "Позже"}}) {
                             // The texts in the list are plain char literals, so they have to be
                             // decoded from UTF-8 for the Russian letters to come out right.
                             auto* b = new uikit::StyledButton(type, QString::fromUtf8(text), page);
                             b->setGeometry(40, y, 280, 44);
                             y += 54;
                         }
                         auto* small = new uikit::StyledButton(4, QStringLiteral("Добавить"), page);
                         small->setGeometry(40, y, 120, 32);
                         auto* small2 = new uikit::StyledButton(1, QStringLiteral("Отклонить"), page);
                         small2->setGeometry(200, y, 120, 32);
                         y += 46;
                         // One switcher is turned on and the other keeps the state it was made
                         // with, so the two can be compared side by side.
                         auto* on = new uikit::KVSwitcher(page);
                         on->move(40, y);
                         on->setOn(true);
                         auto* off = new uikit::KVSwitcher(page);
                         off->move(130, y);
                         auto* check = new uikit::MCCheckButton(page);
                         check->setGeometry(230, y, 26, 26);
                         check->setChecked(true);
                         auto* link = new uikit::KVLinkButton(QStringLiteral("Условия использования"), page);
                         link->setGeometry(0, y + 36, 360, 24);
                         auto* slider = new uikit::KVSlider(page);
                         slider->setGeometry(40, y + 70, 280, 40);
                         slider->setText(QStringLiteral("Сдвиньте, чтобы ответить"));
                         return page;
                     }});
    pages.push_back({QStringLiteral("screen-pushed"), [] {
                         return makeWindow([](platform::ui::Window* window) {
                             // Goes from the window to the tabs and on to the selected tab's
                             // stack. makeWindow() wraps each tab's root in a NavigationStack,
                             // which is what makes the second cast hold.
                             auto* tabs = qobject_cast<platform::ui::TabContainer*>(window->rootScreen());
                             auto* stack =
                                 qobject_cast<platform::ui::NavigationStack*>(tabs->selectedScreen());
                             auto* form = new FormScreen;
                             form->setTitle(QStringLiteral("Новый контакт"));
                             auto* menu = uikit::barButtonItemWithType(8, true, false);
                             form->setRightItem(menu);
                             stack->push(form, false);
                             // The push is handled first, so the two-line title and the badge are
                             // applied to a form that is already on the stack.
                             QApplication::processEvents();
                             form->setNavbarTitle(QStringLiteral("Иван Петров"), QStringLiteral("в сети"));
                             auto* badge = new uikit::KVBadgeButton;
                             badge->setBadgeValue(3);
                             // menu is the bar item; the badge goes on the button that belongs to
                             // it, which barButtonOf() looks up. The form has been given the item
                             // before this.
                             uikit::barButtonOf(menu)->setBadge(badge);
                         });
                     }});
    pages.push_back(
        {QStringLiteral("cells-rows"), [] {
             auto* page = new QWidget;
             page->resize(360, 660);
             page->setStyleSheet(QStringLiteral("background: #ECECEC;"));
             // This table is never meant to be seen. The row controllers below want a table to
             // make their cells for, and it gives them one 360 wide, the width of the page.
             auto* table = new platform::ui::TableView(platform::ui::TableStyle::Plain, page);
             table->setGeometry(0, 0, 360, 1);
             int y = 0;
             // Moves a cell onto the page and puts it right under the one before; y is captured by
             // reference, so the order of the calls is the order on the page. The 22 of the header
             // and the heights passed below add up to 656 of the page's 660, so a further cell
             // needs a higher page.
             const auto place = [&](platform::ui::TableCell* cell, int height) {
                 cell->setParent(page);
                 cell->setGeometry(0, y, 360, height);
                 y += height;
             };
             auto* header =
                 uikit::UVOUIUtils::createTableSectionHeaderWithText(QStringLiteral("Профиль"), page);
             header->setGeometry(0, y, 360, 22);
             y += 22;
             // The three controllers are local to this builder, while their cells stay on the page
             // after it returns. The texts must therefore be set before cellForRow() is called, as
             // nothing updates the cells later.
             uikit::SubValueCellController value;
             value.text = QStringLiteral("Город");
             value.setSubvalue(QStringLiteral("Москва"));
             place(value.cellForRow(*table, {0, 0}), 44);
             uikit::SubTextCellController text;
             text.setText(QStringLiteral("О себе"));
             text.setSubtext(QStringLiteral("Люблю горы, джаз и длинные прогулки по набережной вечером"));
             table->resize(360, 1);
             place(text.cellForRow(*table, {0, 1}), 92);
             uikit::SubImageTextCellController picture;
             picture.setText(QStringLiteral("Новости"));
             picture.setSubtext(QStringLiteral("Новая версия уже доступна: быстрее и удобнее"));
             picture.setImageSize(QSize(40, 40));
             // No picture is set for this row, only its placeholder, so the cell has something to
             // draw without any loading.
             picture.placeholderImage = uikit::Artwork::image(QStringLiteral("checkmark"), 2);
             place(picture.cellForRow(*table, {0, 2}), 104);
             auto* tall = new uikit::TallCell;
             tall->nameLabel()->setText(QStringLiteral("Адрес"));
             tall->textView()->setText(QStringLiteral("Тверская улица, дом 7, подъезд 3, этаж 12"));
             place(tall, 70);
             auto* centred = new uikit::CenteredCell;
             centred->setCenteredView(uikit::UVOUIUtils::createCheckmarkImageView());
             place(centred, 44);
             // The value is set in both passes, so the cell with onlyLabel shows what the flag
             // does with a value that is present.
             for (const bool labelOnly : {false, true}) {
                 auto* search = new uikit::KVSearchPickerCell;
                 search->onlyLabel = labelOnly;
                 search->label()->setText(labelOnly ? QStringLiteral("Друзья") : QStringLiteral("Возраст"));
                 search->value()->setText(QStringLiteral("18-25"));
                 place(search, 50);
             }
             // Shows three of the four combinations: neither flag, mine alone and fb alone.
             for (const auto& [mine, fb] : {std::pair{false, false}, {true, false}, {false, true}}) {
                 auto* message = new uikit::MessageCell;
                 message->setFromMe(mine);
                 message->setFB(fb);
                 // The last digit is worked out from the flags, so each message has its own time:
                 // 0 + 0 gives 12:40, 1 + 0 gives 12:41, and 0 + 2 gives 12:42.
                 message->setHeader(mine ? QStringLiteral("Я") : QStringLiteral("Анна"),
                                    QStringLiteral("12:4%1").arg(int(mine) + 2 * int(fb)));
                 message->setMessageText(QStringLiteral("Встречаемся в 7 у www.example.com :-)"));
                 place(message, 60);
             }
             // By now place() has given the cells the page as their parent, so they do not go with
             // the table. It must come after the last cellForRow() call.
             delete table;
             return page;
         }});
    pages.push_back({QStringLiteral("screen-shadow"), [] {
                         return makeWindow([](platform::ui::Window* window) {
                             auto* tabs = qobject_cast<platform::ui::TabContainer*>(window->rootScreen());
                             auto* stack =
                                 qobject_cast<platform::ui::NavigationStack*>(tabs->selectedScreen());
                             auto* screen = new uikit::ShadowScrollViewController;
                             screen->setTitle(QStringLiteral("Регистрация"));
                             stack->push(screen, false);
                             // The geometry below is computed from screen->width(), so the pushed
                             // screen must have its real size by then. The widths are read once
                             // and do not follow a later resize.
                             QApplication::processEvents();
                             auto* gradient = new uikit::GradientView(screen);
                             gradient->setColours(QColor(0x3B, 0x6F, 0xA2), QColor(0x22, 0x4C, 0x78));
                             gradient->setUseShading(true);
                             gradient->setGeometry(0, 0, screen->width(), 120);
                             // The screen is already visible at this point, and Qt does not show a
                             // child added to a visible parent by itself. The second gradient and
                             // the button need their show() for the same reason.
                             gradient->show();
                             auto* plain = new uikit::GradientView(screen);
                             plain->setColours(Qt::white, Qt::black);
                             plain->setGeometry(0, 120, screen->width(), 60);
                             plain->show();
                             // Called directly, as nobody scrolls in a gallery: it puts the screen
                             // in the state it has after scrolling by 30.
                             screen->scrollViewDidScroll(30);
                             // A margin of 20 on either side: on a screen 360 wide the button is
                             // 320 wide.
                             auto* go = uikit::kvButtonWithCommonAttributesWithFrame(
                                 QRect(20, 200, screen->width() - 40, 44), 276, screen);
                             go->setText(QStringLiteral("Продолжить"));
                             go->show();
                             // The strip is not created here but fetched from a static call, and
                             // is then tied to this page's window and stack. The page is the last
                             // in the list, so no page built after it in the same run meets these
                             // settings. The strip is revealed only once its window, stack and
                             // title are set.
                             auto& strip = uikit::AlertableController::sharedController();
                             strip.window(window);
                             strip.setNavControllers({stack});
                             strip.setTitle(QStringLiteral("Нет соединения с сервером"));
                             strip.setHidden(false, false);
                         });
                     }});
    return pages;
}

} // namespace gallery
