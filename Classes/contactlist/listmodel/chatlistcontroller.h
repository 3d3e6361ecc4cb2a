// The model of the chat list: the chats the chat list shows, newest first, with a search text. The
// chats come from a source that the conversation models provide (the visible chat models and their
// search test); every chat notification and every recalculation request re-reads the set. Main thread.
#pragma once

#include "Classes/contactlist/listmodel/listcontroller.h"

#include <functional>

// What the chat list lists. The chat objects answer the key "lastMessageTime" (a QDateTime).
struct ChatListSource {
    // The chats to list now (the visible chat models).
    std::function<QList<ListObjectPtr>()> models;
    // The test of a search text (empty text: never asked).
    std::function<FilterPredicate(const QString& key)> searchPredicate;
};

class ChatListController : public ListController {
    Q_OBJECT
public:
    explicit ChatListController(ChatListSource source, QObject* parent = nullptr);
    ~ChatListController() override;

    QList<ListObjectPtr> prepareModelSet() const;
    void setShouldRecalculate(bool should) override;

    QString searchKey() const { return searchKey_; }
    void setSearchKey(const QString& key);

    // Notification handlers (public for tests).
    void onModelsChange();
    void onUnreadCountChange();

private:
    ChatListSource source_;
    QString searchKey_;
};
