// The UVO users who added the signed-in user to their lists, each with "Add" (add back, through the
// web IM account, with a waiting alert) and "Don't add" (drop the pending request from "authRequests").
// A tapped row opens the user's card. The list is given by the opener; the web IM account's add and the
// card come through hooks the app sets. Names are plain text. Main thread.
#pragma once

#include "platform/ui/alert.h"
#include "platform/ui/screen.h"
#include "platform/ui/tablecell.h"
#include "platform/ui/tableview.h"

#include <QPointer>
#include <QTimer>
#include <functional>
#include <memory>

class Buddy;
class BuddyImageView;
class ElidingLabel;
class QLabel;
class QPushButton;

// The users whose authorization requests are pending (array of uid texts).
inline const QString kAuthRequestsKey = QStringLiteral("authRequests");
// Posted by the web IM account when its contact list changed after an edit; userInfo "response".
inline const QString kWimBuddyListModifiedNotification = QStringLiteral("com.jeq.yav.wimbuddylistmodified");
// Posted when member directory answers arrived (names may have been filled in).
inline const QString kMemberDirForIdsNotification =
    QStringLiteral("com.jeq.yav.event.getMemberDirForIdsEvent");

class AddedYouCell : public platform::ui::TableCell {
    Q_OBJECT
public:
    static constexpr int kHeight = 84;
    explicit AddedYouCell(const QString& reuseIdentifier);
    BuddyImageView* avatar() const { return avatar_; }
    ElidingLabel* nameLabel() const { return name_; }
    ElidingLabel* lastNameLabel() const { return lastName_; }
    QLabel* successLabel() const { return success_; }
    QPushButton* addButton() const { return add_; }
    QPushButton* notNowButton() const { return notNow_; }
    void setAdded(bool added);

protected:
    void layoutContent() override;

private:
    BuddyImageView* avatar_;
    ElidingLabel* name_;
    ElidingLabel* lastName_;
    QLabel* success_;
    QPushButton* add_;
    QPushButton* notNow_;
};

class AddedYouViewController : public platform::ui::Screen,
                               public platform::ui::TableDataSource,
                               public platform::ui::TableDelegate {
    Q_OBJECT
public:
    static constexpr int kAddTimeoutMs = 40000;
    // Asks the web IM account to add `uid` as `friendly` to `group`.
    using AddHandler = std::function<void(const QString& uid, const QString& friendly, const QString& group)>;
    static void setAddHandler(AddHandler handler);
    // The contact card of a user, or null.
    static void setCardFactory(std::function<platform::ui::Screen*(const std::shared_ptr<Buddy>&)> factory);

    explicit AddedYouViewController(const QList<std::shared_ptr<Buddy>>& buddies);
    ~AddedYouViewController() override;

    QList<std::shared_ptr<Buddy>> buddies() const { return buddies_; }
    platform::ui::TableView* tableView() const { return table_; }
    QString uidBuddyAddWaiting() const { return waitingUid_; }
    bool isAdded(const QString& uid) const { return added_.contains(uid); }
    platform::ui::AlertView* waitingAlert() const { return alert_; }

    void addBtnClicked(int row);
    void notNowBtnClicked(int row);
    // The web IM account's answer to the add.
    void onBuddyAddedResponse(const QVariantMap& userInfo);
    void finishAddBuddyWaiting(bool animated);
    // Drops `uid` from the pending requests (and, when it was there and asked, from the table).
    bool removeYavId(const QString& uid, bool removeFromTable);

    int numberOfRows(platform::ui::TableView&, int section) const override {
        return section == 0 ? int(buddies_.size()) : 0;
    }
    platform::ui::TableCell* cellForRow(platform::ui::TableView& table,
                                        platform::ui::IndexPath index) override;
    int heightForRow(platform::ui::TableView&, platform::ui::IndexPath) override {
        return AddedYouCell::kHeight;
    }
    void didSelectRow(platform::ui::TableView& table, platform::ui::IndexPath index) override;

protected:
    void loadView() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void stopObservingAnswer();
    void showFailure();

    QList<std::shared_ptr<Buddy>> buddies_;
    QSet<QString> added_;
    platform::ui::TableView* table_ = nullptr;
    QString waitingUid_;
    QPointer<platform::ui::AlertView> alert_;
    QTimer timeout_;
    QObject answerContext_;
};
