// What every conversation row presenter asks: the content containers of each presenter kind (built in
// code once per presenter and found by tag), the thumbnail masks, and the rules of a row's time label,
// avatar, progress bar and spacing against the row above. One instance for the process. Main thread.
#pragma once

#include <QImage>
#include <QWidget>

class RowItemData;

// The containers a presenter can ask for.
enum class ContainerType : int {
    TableCell = 0,
    Date = 1,
    SimpleText = 2,
    SimpleText3 = 3,
    SimpleText4 = 4,
    SendFileSimple = 5,
    SendFileProgress = 6,
    SendFileError = 7,
    ChatVideo = 8,
    SendVideoError = 9,
    IncomingSharedFile = 10,
    ReceiveFileSimple = 11,
    ReceiveFileSpin = 12,
    ReceiveFileProgress = 13,
    ReceiveFileError = 14,
    ReceiveVideoSimple = 15,
    ChatPhoto = 16,
    MicroPost = 17,
};

// The child of `root` (at any depth) that carries the tag; null when none.
QWidget* viewWithTag(QWidget* root, int tag);
void setViewTag(QWidget* view, int tag);
int viewTag(const QWidget* view);

class MCChatCellUICache {
public:
    static constexpr int kContainerCount = 18;
    // A fresh container of the type, its views tagged as the presenters expect; null for unknown types.
    QWidget* loadNibOfType(int type);
    QImage imageThumbnailRightMask();
    QImage imageThumbnailLeftMask();

    static double maxStyledTextWidthForContentWidth(double contentWidth, const RowItemData& row);
    static double maxBubbleWidthForContentWidth(double contentWidth, const RowItemData& row);
    static bool isSameSideForRowItemData(const RowItemData* row, const RowItemData* prev);
    static bool isVideoPresenterType(int t) { return t == 9 || t == 14 || t == 16; }
    static bool isPhotoPresenterType(int t) { return t == 10 || t == 11; }
    static bool isMicroPostPresenterType(int t) { return t == 25; }
    static bool isTextContentType(int t) { return (t >= 3 && t <= 12) || (t >= 48 && t <= 55); }
    static bool isMediaContentType(int t) { return t >= 26 && t <= 47; }

    static bool shouldDisplayTimeForItemData(const RowItemData& row);
    static bool shouldDisplayProgressBarForItemData(const RowItemData& row);
    static bool showAvatarWithNickNameForItemData(const RowItemData& row);
    static double contentTopMarginForRowItemData(const RowItemData& row);
    static double contentTopMarginForRowItemData(const RowItemData& row, const RowItemData* top);

private:
    QImage rightMask_;
    QImage leftMask_;
};
