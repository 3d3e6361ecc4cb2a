// A scrolling grid of the emoticons, five to a row in portrait and seven in landscape, read from the
// app's "smileys" list (each entry's picture and the code it types). A press hands the emoticon's code
// to the delegate. The chat's own smiles panel is the fixed grid of chatinputpanel.h; no screen shows
// this one today. Main thread.
#pragma once

#include "platform/ui/screen.h"
#include "platform/ui/tablecell.h"
#include "platform/ui/tableview.h"

#include <QList>
#include <QPointer>
#include <QVariantList>

namespace chatscreen {

class PictureButton;

class SmileysControllerDelegate {
public:
    virtual ~SmileysControllerDelegate() = default;
    // The code of the pressed emoticon, as a message text carries it.
    virtual void smileyAdded(const QString& code) = 0;
};

// One row of the grid: seven buttons, of which the controller uses as many as a row holds.
class SmileysCell : public platform::ui::TableCell {
    Q_OBJECT
public:
    static constexpr int kButtonCount = 7;
    static inline const QString kReuseIdentifier = QStringLiteral("SmileysCell");

    SmileysCell();
    // btn0 to btn6, in that order.
    const QList<PictureButton*>& arrBtns() const { return buttons_; }
    // The first `count` buttons share the row's width; the others are hidden.
    void setUsedButtons(int count);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutButtons();
    QList<PictureButton*> buttons_;
    int used_ = kButtonCount;
};

class SmileysController : public platform::ui::Screen,
                          public platform::ui::TableDataSource,
                          public platform::ui::TableDelegate {
    Q_OBJECT
public:
    static constexpr int kIconsInAPortraitRow = 5;
    static constexpr int kIconsInALandscapeRow = 7;

    SmileysController();
    ~SmileysController() override;

    // Not owned; whoever goes first clears it.
    void setDelegate(SmileysControllerDelegate* delegate) { delegate_ = delegate; }
    SmileysControllerDelegate* delegate() const { return delegate_; }

    int numberOfIconsInARow() const { return iconsInARow_; }
    // Reloads the grid.
    void setNumberOfIconsInARow(int count);
    const QVariantList& arrSmileys() const { return smileys_; }
    platform::ui::TableView* tableView() const { return table_; }

    // The emoticon at `index` was pressed.
    void buttonClicked(int index);

    int numberOfRows(platform::ui::TableView& table, int section) const override;
    platform::ui::TableCell* cellForRow(platform::ui::TableView& table,
                                        platform::ui::IndexPath index) override;
    void didSelectRow(platform::ui::TableView& table, platform::ui::IndexPath index) override;

    // The entries of the app's "smileys" list: "image" (a picture name without ".png") and "string".
    static QVariantList loadSmileys();

protected:
    void loadView() override;

private:
    QVariantList smileys_;
    platform::ui::TableView* table_ = nullptr;
    int iconsInARow_ = kIconsInAPortraitRow;
    SmileysControllerDelegate* delegate_ = nullptr;
};

} // namespace chatscreen
