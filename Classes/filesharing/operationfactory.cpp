/*
 * Turns a file message's state into the operation that does the next piece of work for it.
 * getOperationClassForMessage picks the class from the state, the direction and the media type,
 * and the default factory builds the matching operation from that answer. A message that calls for
 * no operation gives an empty class and so a null pointer, which the factory's caller has to
 * expect.
 */
#include "Classes/filesharing/downloader.h"
#include "Classes/filesharing/limitedqueue.h"
#include "Classes/filesharing/uploadoperations.h"

using FS = MCFileMessageState;
using Kind = MCLimitedOperationQueue::OperationClass;

std::optional<Kind> MCLimitedOperationQueue::getOperationClassForMessage(const MCMsg& message) {
    const bool media =
        message.type() == std::int32_t(MCMsgType::Photo) || message.type() == std::int32_t(MCMsgType::Video);
    const bool outgoing = message.isOutgoing();
    switch (message.fileMessageState()) {
    // Host information and thumbnails are fetched whatever the direction or type. The states below
    // need a photo or video, and the direction that fits: incoming for a download, outgoing for
    // each step of an upload.
    case FS::HostInfo:
        return Kind::HostInfo;
    case FS::Thumbnail:
        return Kind::DownloadThumbnail;
    case FS::Download:
        return !outgoing && media ? std::optional(Kind::Download) : std::nullopt;
    case FS::PrepareUpload:
        return outgoing && media ? std::optional(Kind::PrepareForUpload) : std::nullopt;
    case FS::Upload:
        return outgoing && media ? std::optional(Kind::Upload) : std::nullopt;
    case FS::CheckAvailability:
        return outgoing && media ? std::optional(Kind::CheckAvailability) : std::nullopt;
    case FS::SendFileUrl:
        return outgoing && media ? std::optional(Kind::SendFileUrl) : std::nullopt;
    // Any other state has no work to start.
    default:
        return std::nullopt;
    }
}

MCLimitedOperationQueue::OperationFactory MCLimitedOperationQueue::defaultFactory() {
    // Captures nothing, so the returned factory depends on its arguments alone and may outlive
    // whoever asked for it.
    return [](const MCMsgPtr& message, MISharingManagerOperationDelegate* delegate,
              MCLimitedOperationQueue* queue) -> std::shared_ptr<MISharingManagerOperation> {
        // A null message is treated like one without work. The class is worked out at the moment
        // of the call, so the message's state must be set before the factory is asked.
        const std::optional<Kind> kind = message ? getOperationClassForMessage(*message) : std::nullopt;
        if (!kind) {
            return nullptr;
        }
        switch (*kind) {
        case Kind::HostInfo:
            return std::make_shared<MCFileHostInfoOperation>(message, delegate, queue);
        case Kind::DownloadThumbnail:
            return std::make_shared<MCFileDownloadThumbnailOperation>(message, delegate, queue);
        case Kind::Download:
            return MCFileDownloader::create(message, delegate, queue);
        case Kind::PrepareForUpload:
            return std::make_shared<MCPrepareFileForUploadOperation>(message, delegate, queue);
        case Kind::Upload:
            return std::make_shared<MCUploadFileOperation>(message, delegate, queue);
        case Kind::CheckAvailability:
            return std::make_shared<MCFileCheckAvailabilityOperation>(message, delegate, queue);
        case Kind::SendFileUrl:
            return std::make_shared<MCFileSharingSendFileUrlOperation>(message, delegate, queue);
        }
        return nullptr;
    };
}
