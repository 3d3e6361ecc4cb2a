/*
 * Turns a row into a chain of small integers that choose how it is drawn: the item and its
 * message's state give a content type, that gives a presenter type, and the presenter type picks
 * both the presenter object and the static height function. The numbers are a contract between the
 * switches, so a new value has to be entered in each one it passes through. Custom data takes a
 * separate path, from the raw message type to a CellItemType and then to an object the row owns.
 * Apart from the shared UI cache, nothing is kept here between calls.
 */
#include "Classes/chat/conversation/mcchatcellfactory.h"

#include "Classes/chat/conversation/cellpresenters.h"
#include "Classes/chat/conversation/mcchatcelluicache.h"
#include "Classes/chat/conversation/mcmessagecollectiondata.h"
#include "Classes/chat/conversation/mcmessagepresentationutils.h"

namespace {

// The caller supplies the five results, so one state table serves several message types. For an
// incoming photo they are 32, 36, 33, 34 and 35: received with result OK gives 36, received with
// another result 33, and a failed one reaches the default, 35.
int fileLikeContentType(const MCMsg& m, int waiting, int received, int receivedOther, int stopped,
                        int other) {
    switch (m.state()) {
    case MCMsgState::New:
    case MCMsgState::InProgress:
        return waiting;
    case MCMsgState::Received:
        return m.result() == MCMsgResult::OK ? received : receivedOther;
    case MCMsgState::Rejected:
    case MCMsgState::Cancelled:
        return stopped;
    default:
        return other;
    }
}

int outgoingMediaContentType(const MCMsg& m, int base) {
    // States 0..8 -> base + {0, 1, 3, 3, 2, 3, 3, 4, 5}; later states as a failure.
    static constexpr int offsets[] = {0, 1, 3, 3, 2, 3, 3, 4, 5};
    // The range check keeps an unlisted state from indexing past the table. For a photo (base 26)
    // state 4 gives 28 and state 9 gives 29; 29 and its video counterpart 40 are the values
    // shouldShowErrorForItemData looks for.
    const int s = int(m.state());
    return base + (s >= 0 && s <= 8 ? offsets[s] : 3);
}

} // namespace

int MCChatCellFactory::contentTypeOfMessage(const MCMsg& m) {
    const bool out = m.isOutgoing();
    const MCMsgState s = m.state();
    switch (MCMsgType(m.type())) {
    case MCMsgType::Text:
    case MCMsgType::Sms: {
        // Text and SMS share one layout counted from the base: +0 incoming, +2 cancelled or
        // failed, +3 sent, +4 delivered, and +1 for an outgoing message in another state. A
        // delivered SMS is 8 + 4 = 12.
        const int base = m.type() == std::int32_t(MCMsgType::Text) ? 3 : 8;
        if (!out) {
            return base;
        }
        if (s == MCMsgState::Sent) {
            return base + 3;
        }
        if (s == MCMsgState::Delivered) {
            return base + 4;
        }
        if (s == MCMsgState::Cancelled || s == MCMsgState::Failed) {
            return base + 2;
        }
        return base + 1;
    }
    case MCMsgType::Micropost:
        return 13;
    case MCMsgType::Location:
        if (out) {
            // A location that never left ends cancelled (its time-out): a failure like a failed one, as
            // a text's row shows it, not a row that still looks on its way.
            return s == MCMsgState::Failed || s == MCMsgState::Cancelled ? 15
                   : s == MCMsgState::Sent                               ? 16
                   : s == MCMsgState::Delivered                          ? 17
                                                                         : 14;
        }
        return s == MCMsgState::Failed ? 19 : s == MCMsgState::Received ? 20 : 18;
    case MCMsgType::File:
        // Files use the same five numbers in both directions, unlike photos and videos.
        return fileLikeContentType(m, 21, 25, 22, 23, 24);
    case MCMsgType::Photo:
        return out ? outgoingMediaContentType(m, 26) : fileLikeContentType(m, 32, 36, 33, 34, 35);
    case MCMsgType::Video:
        return out ? outgoingMediaContentType(m, 37) : fileLikeContentType(m, 43, 47, 44, 45, 46);
    case MCMsgType::WakeUp:
        return out ? 48 : 49;
    case MCMsgType::AuthRequest:
        return out ? 51 : 50;
    case MCMsgType::LocalNotice:
        return out ? 54 : 52;
    case MCMsgType::Typing:
        return out ? 54 : kTypingContentType;
    case MCMsgType::Notice:
    case MCMsgType::ParticipantAdd:
    case MCMsgType::ParticipantDelete:
    case MCMsgType::ParticipantLeft:
        return out ? 54 : 55;
    default:
        // An unlisted message type ends here; 1 maps to presenter type 0, which has no presenter
        // and a height of 0.
        return 1;
    }
}

int MCChatCellFactory::contentTypeOfItem(const RowItemData& row) {
    switch (row.itemType()) {
    case RowItemType::Date:
        return kDateContentType;
    case RowItemType::Message:
        // A Message row must hold a message, as it is dereferenced here.
        return contentTypeOfMessage(*row.message());
    case RowItemType::None:
        break;
    }
    return 1;
}

// The switch settles single values and the ranges below it take the photo and video blocks,
// whatever the state within them. An outgoing photo's 29 gives 10 and an incoming one's 35 gives
// 11; a number found in neither gives 0.
int MCChatCellFactory::presenterTypeForContentType(int t) {
    switch (t) {
    case 2:
        return 1;
    case 3:
        return 2;
    case 5:
        return 3;
    case 4:
    case 6:
    case 7:
        return 4;
    case 8:
        return 5;
    case 10:
        return 6;
    case 9:
    case 11:
    case 12:
        return 7;
    case 14:
    case 16:
    case 17:
        return 8;
    case 15:
        return 13;
    case 18:
    case 20:
    case 21:
    case 23:
    case 24:
    case 25:
        return 15;
    case 22:
        return 18;
    case 19:
        return 19;
    case 54:
    case 55:
        return 20;
    case 50:
    case 51:
        return 21;
    case 52:
        return 22;
    case 53:
        return 23;
    case 48:
    case 49:
        return 24;
    case 13:
        return 25;
    default:
        break;
    }
    if (t >= 37 && t <= 42) {
        return 9;
    }
    if (t >= 26 && t <= 31) {
        return 10;
    }
    if (t >= 32 && t <= 36) {
        return 11;
    }
    if (t >= 43 && t <= 47) {
        return 16;
    }
    return 0;
}

bool MCChatCellFactory::hasPresenterClass(int presenterType) {
    // Has to agree with the cases of createPresenter, which returns null for 17 and for numbers
    // outside 1 to 25.
    return presenterType >= 1 && presenterType <= 25 && presenterType != 17;
}

// The caller owns the result and must expect null. Several types share a class, and the sharing
// rows differ only in the SharingRowKinds value passed in.
std::unique_ptr<MCChatItemCellPresenter>
MCChatCellFactory::createPresenter(int presenterType, MCChatConversationTableCell* cell) {
    switch (presenterType) {
    case 1:
        return std::make_unique<MCDateChatCellPresenter>(cell);
    case 2:
        return std::make_unique<MCSimpleTextIMChatCellPresenter>(cell);
    case 3:
    case 6:
        return std::make_unique<MCErrorTextIMChatCellPresenter>(cell);
    case 4:
        return std::make_unique<MCSentTextIMWithStateIconChatCellPresenter>(cell);
    case 5:
        return std::make_unique<MCIncomingSmsChatCellPresenter>(cell);
    case 7:
        return std::make_unique<MCOutgoingSMSChatCellPresenter>(cell);
    case 8:
        return std::make_unique<MCSharingChatCellPresenter>(cell, SharingRowKinds::SendFileSimple);
    case 9:
    case 14:
    case 16:
        return std::make_unique<MCChatVideoCellPresenter>(cell);
    case 10:
    case 11:
    case 15:
        return std::make_unique<MCChatPhotoCellPresenter>(cell);
    case 12:
        return std::make_unique<MCSharingChatCellPresenter>(cell, SharingRowKinds::SendFileProgress);
    case 13:
        return std::make_unique<MCSharingChatCellPresenter>(cell, SharingRowKinds::SendFileError);
    case 18:
        return std::make_unique<MCSharingChatCellPresenter>(cell, SharingRowKinds::ReceiveFileProgress);
    case 19:
        return std::make_unique<MCSharingChatCellPresenter>(cell, SharingRowKinds::ReceiveFileError);
    case 20:
        return std::make_unique<MCChatServiceMessagePresenter>(cell);
    case 21:
        return std::make_unique<MCChatAuthRequestCellPresenter>(cell);
    case 22:
        return std::make_unique<MCChatSystemServiceMessageCellPresenter>(cell);
    case 23:
        return std::make_unique<KVChatTypingCellPresenter>(cell);
    case 24:
        return std::make_unique<MCChatWakeUpCellPresenter>(cell);
    case 25:
        return std::make_unique<KVChatMicroPostCellPresenter>(cell);
    default:
        return nullptr;
    }
}

// Static calls measure a row without creating its presenter. A type moved to another class in
// createPresenter needs its case here checked too, or the row is measured by rules that do not
// match its drawing.
double MCChatCellFactory::heightOfCellItem(int presenterType, RowItemData& row, double width) {
    switch (presenterType) {
    case 1:
        return MCDateChatCellPresenter::heightOfCellItem(row, width);
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
        return MCTextIMChatCellPresenter::heightOfCellItem(row, width);
    case 8:
    case 12:
    case 13:
    case 18:
    case 19:
        return MCSharingChatCellPresenter::heightOfCellItem(row, width);
    case 9:
    case 14:
    case 16:
        return MCChatVideoCellPresenter::heightOfCellItem(row, width);
    case 10:
    case 11:
    case 15:
        return MCChatPhotoCellPresenter::heightOfCellItem(row, width);
    case 20:
    case 21:
    case 22:
    case 24:
        // These four types have presenters of different classes but take their height from the
        // service message one.
        return MCChatServiceMessagePresenter::heightOfCellItem(row, width);
    case 23:
        return KVChatTypingCellPresenter::heightOfCellItem(row, width);
    case 25:
        return KVChatMicroPostCellPresenter::heightOfCellItem(row, width);
    default:
        return 0;
    }
}

// Works from the raw type number, so direction and state play no part: a message keeps its kind
// while it is sent or received. A row that is no date and has no message is Other.
CellItemType MCChatCellFactory::cellItemTypeForItem(const RowItemData& row) {
    if (row.itemType() == RowItemType::Date) {
        return CellItemType::Date;
    }
    const MCMsgPtr m = row.message();
    if (!m) {
        return CellItemType::Other;
    }
    const int t = m->type();
    if (t >= 700 && t <= 707) {
        return CellItemType::Service;
    }
    if (t == 100 || t == 101 || t == 708) {
        return CellItemType::Text;
    }
    if (t == 500 || t == 501 || t == 510 || t == 600) {
        return CellItemType::Sharing;
    }
    return CellItemType::Other;
}

namespace {

// Whether a row's data was made for a row of this type: a message's type can change under an open chat
// (a file link that turns out to be no photo or video becomes a text), and the data made for its old
// type then no longer fits.
bool fitsType(const MCRowCustomData& data, CellItemType type) {
    switch (type) {
    case CellItemType::Service:
        return dynamic_cast<const ServiceTextIMRowCustomData*>(&data);
    case CellItemType::Sharing:
        return dynamic_cast<const MCSharingItemData*>(&data);
    case CellItemType::Text:
        // Service data is refused even where it also counts as text data, so a service row that
        // becomes a text gets new data.
        return dynamic_cast<const MCTextIMRowItemCustomData*>(&data) &&
               !dynamic_cast<const ServiceTextIMRowCustomData*>(&data);
    default:
        return false;
    }
}

} // namespace

// The row owns the returned object, and replacing the data ends the old one's use, so callers
// should ask again rather than keep the pointer. If a message goes from type 500 to 100, its
// sharing data no longer fits and text data takes its place.
MCRowCustomData* MCChatCellFactory::customDataForItemData(RowItemData& row) {
    const CellItemType type = cellItemTypeForItem(row);
    if (MCRowCustomData* data = row.customData()) {
        if (fitsType(*data, type)) {
            return data;
        }
        // Made for the message's old type: everything the row shows is prepared again.
        row.setAllDirty();
        row.cachedHeight = -1;
    }
    std::unique_ptr<MCRowCustomData> data;
    switch (type) {
    case CellItemType::Service:
        data = std::make_unique<ServiceTextIMRowCustomData>();
        break;
    case CellItemType::Sharing:
        // The message is present here, since cellItemTypeForItem answers Sharing only after
        // finding one.
        if (MCMessagePresentationUtils::isUsingPseudoProgressForKindOfMessage(*row.message())) {
            data = std::make_unique<MCSharingItemDataWithPseudoProgress>();
        } else {
            data = std::make_unique<MCSharingItemData>();
        }
        break;
    case CellItemType::Text:
        data = std::make_unique<MCTextIMRowItemCustomData>();
        break;
    default:
        return nullptr;
    }
    row.setCustomData(std::move(data));
    // Read back from the row because the local pointer was emptied by the move.
    return row.customData();
}

bool MCChatCellFactory::shouldShowErrorForItemData(const RowItemData& row) {
    // A received photo or video whose download failed shows the mark too (its Try Again fetches it).
    if (!row.isOutgoing() && !(row.message() && row.message()->state() == MCMsgState::Failed)) {
        return false;
    }
    // For incoming rows only failed messages get this far, which narrows the catch-all values 24,
    // 35 and 46 to real failures. A failed incoming photo is 35 and shows the mark; a failed
    // incoming text is still 3 and does not.
    switch (contentTypeOfItem(row)) {
    case 5:
    case 15:
    case 24:
    case 29:
    case 35:
    case 40:
    case 46:
        return true;
    default:
        return false;
    }
}

MCChatCellUICache& MCChatCellFactory::uiCache() {
    // Built on the first call and shared by every caller until the program exits.
    static MCChatCellUICache cache;
    return cache;
}
