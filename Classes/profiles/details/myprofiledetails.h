// The signed-in UVO user's own directory record, read-only: names, gender, birthday with its zodiac sign,
// country, UVO number, e-mail, phone, a "Feeds" row and the "About Me" text, with an "Edit" button that
// opens the web profile editor. Also the small cells and views built the same way. Main thread.
#pragma once

#include "platform/ui/screen.h"
#include "platform/ui/tablecell.h"
#include "platform/ui/tableview.h"

#include <QList>
#include <QPixmap>
#include <QVariantMap>

class QLabel;
class QPushButton;
class QTextEdit;

namespace uikit {
class KVSwitcher;
}

namespace profiles {

// The display strings of a member-directory record and whether each is shown.
struct BuddyDetails {
    QString nickName, fullName, gander, birthday, zodiac, country, uvONumber, mail, phoneNumber, aboutMeText;
    bool isNickname = false, isFullName = false, isGander = false, isBirthday = false, isZodiac = false,
         isCountry = false, isUVONumber = false, isMail = false, isPhoneNumber = false, isAboutMeText = false;

    // From the session's answer: response.data.infoArray[0].profile.
    static BuddyDetails initBuddyWithDic(const QVariantMap& record);
    // "+" in front, and a country's trunk prefix after its code dropped (the "ITUDB" table).
    static QString parsePhoneNumber(const QString& number);
    static QString parsePhoneNumber(const QString& number, const QVariantList& table);
};

struct ZodiacFromDate {
    // The sign of a month (1-12) and day (1-31): "Aries" ... "Pisces", or "Unknown".
    static QString checkMyZodiacWithMonth(int month, int day);
};

// A row: a bold title, its value after it and an optional picture at the right.
class SubValueCellFix : public platform::ui::TableCell {
    Q_OBJECT
public:
    explicit SubValueCellFix(const QString& reuseIdentifier);
    QLabel* maintextLabel() const { return title_; }
    QLabel* subvalue() const { return value_; }
    QLabel* rightImageView() const { return image_; }

protected:
    void layoutContent() override;

private:
    QLabel* title_;
    QLabel* value_;
    QLabel* image_;
};

class AboutMeTextCell : public platform::ui::TableCell {
    Q_OBJECT
public:
    AboutMeTextCell();
    QTextEdit* aboutMeTextField() const { return text_; }

protected:
    void layoutContent() override;

private:
    QTextEdit* text_;
};

class SwitchCell : public platform::ui::TableCell {
    Q_OBJECT
public:
    explicit SwitchCell(const QString& reuseIdentifier = {});
    QLabel* maintextLabel() const { return title_; }
    uikit::KVSwitcher* cellSwitch() const { return switch_; }

protected:
    void layoutContent() override;

private:
    QLabel* title_;
    uikit::KVSwitcher* switch_;
};

class PhoneSMSCell : public platform::ui::TableCell {
    Q_OBJECT
public:
    explicit PhoneSMSCell(const QString& reuseIdentifier = {});
    QLabel* phoneLabel() const { return label_; }
    QLabel* phoneLabelNumber() const { return number_; }
    QPushButton* SMSButton() const { return sms_; }
    QPushButton* callButton() const { return call_; }

protected:
    void layoutContent() override;

private:
    QLabel* label_;
    QLabel* number_;
    QPushButton* sms_;
    QPushButton* call_;
};

// Three buttons over a chat: Add, Block and Report SPAM (they do nothing yet).
class HeaderForChatConversationView : public QWidget {
    Q_OBJECT
public:
    explicit HeaderForChatConversationView(QWidget* parent = nullptr);
    QPushButton* addContactButton() const { return add_; }
    QPushButton* blockButton() const { return block_; }
    QPushButton* reportSpamButton() const { return spam_; }
    void printButton() {}

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QPushButton* add_;
    QPushButton* block_;
    QPushButton* spam_;
};

class MyProfileDetailsViewController : public platform::ui::Screen,
                                       public platform::ui::TableDataSource,
                                       public platform::ui::TableDelegate {
    Q_OBJECT
public:
    // `record` is the member-directory answer; by default the one the web session keeps.
    explicit MyProfileDetailsViewController(std::optional<QVariantMap> record = std::nullopt);
    ~MyProfileDetailsViewController() override;

    const BuddyDetails& myBuddy() const { return buddy_; }
    platform::ui::TableView* tableView() const { return table_; }
    // The lists of rows, in the order the table shows the non-empty ones.
    const QList<platform::ui::TableCell*>& firstSectionCellsArray() const { return sections_[0]; }
    const QList<platform::ui::TableCell*>& secondSectionCellsArray() const { return sections_[1]; }
    const QList<platform::ui::TableCell*>& thirdSectionCellsArray() const { return sections_[2]; }
    // The address the Edit button opens.
    QString editPageUrl() const;
    void editButtonClicked();
    void onMyFeedsCellPushed() {}

    int numberOfSections(platform::ui::TableView& table) const override;
    int numberOfRows(platform::ui::TableView& table, int section) const override;
    platform::ui::TableCell* cellForRow(platform::ui::TableView& table,
                                        platform::ui::IndexPath index) override;
    QString titleForHeader(platform::ui::TableView& table, int section) const override;
    // The titles in the profile screens' dark grey: the table's own light ones vanish on its grey.
    QWidget* viewForHeader(platform::ui::TableView& table, int section) override;
    int heightForRow(platform::ui::TableView& table, platform::ui::IndexPath index) override;
    void didSelectRow(platform::ui::TableView& table, platform::ui::IndexPath index) override;

protected:
    void loadView() override;

private:
    // The list behind a shown section: the non-empty ones, in order.
    const QList<platform::ui::TableCell*>* listForSection(int section) const;
    void constructFirstSection();
    void constructSecondSection();
    void constructThirdSection();
    SubValueCellFix* row(const QString& id, const QString& titleKey, const QString& value,
                         const QPixmap& image = {});

    std::optional<QVariantMap> given_;
    QVariantMap record_;
    BuddyDetails buddy_;
    QList<platform::ui::TableCell*> sections_[3];
    AboutMeTextCell* aboutMeCell_ = nullptr;
    platform::ui::TableView* table_ = nullptr;
};

} // namespace profiles
