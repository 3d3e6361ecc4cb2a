// Which presenter draws a conversation row: from the row's item a content type (the kind of row, its
// direction and state), from that a presenter type, from that the presenter. Also makes each row's
// custom data and says which rows show an error mark. Main thread only.
#pragma once

#include "Classes/chat/conversation/cellpresenters.h"
#include "Classes/messages/message/mcmsg.h"

#include <memory>

class MCChatCellUICache;
class MCChatConversationTableCell;
class MCChatItemCellPresenter;
class MCRowCustomData;
class RowItemData;

// Kinds of item for custom data: 1 date, 2 text-like, 3 shared item, 4 service.
enum class CellItemType : int { Other = 0, Date = 1, Text = 2, Sharing = 3, Service = 4 };

class MCChatCellFactory {
public:
    static constexpr int kDateContentType = 2;
    static constexpr int kTypingContentType = 53;

    static int contentTypeOfMessage(const MCMsg& message);
    static int contentTypeOfItem(const RowItemData& row);
    static int presenterTypeForContentType(int contentType);
    static int presenterTypeForItem(const RowItemData& row) {
        return presenterTypeForContentType(contentTypeOfItem(row));
    }
    // A new presenter of the type for the cell, or null for types without one (content type 1 rows are
    // shown empty instead of calling a presenter that does not exist).
    static std::unique_ptr<MCChatItemCellPresenter> createPresenter(int presenterType,
                                                                    MCChatConversationTableCell* cell);
    static bool hasPresenterClass(int presenterType);
    // The content height of a row drawn by the presenter type (0 for none).
    static double heightOfCellItem(int presenterType, RowItemData& row, double contentWidth);

    static CellItemType cellItemTypeForItem(const RowItemData& row);
    // The row's custom data, made on first need (null for rows that keep none).
    static MCRowCustomData* customDataForItemData(RowItemData& row);
    // An outgoing row whose failure shows an error mark.
    static bool shouldShowErrorForItemData(const RowItemData& row);

    static MCChatCellUICache& uiCache();
};
