#include "Classes/filesharing/downloader.h"
#include "Classes/filesharing/limitedqueue.h"
#include "Classes/filesharing/uploadoperations.h"

using FS = MCFileMessageState;

MCLimitedOperationQueue::OperationFactory MCLimitedOperationQueue::defaultFactory() {
    return [](const MCMsgPtr& message, MISharingManagerOperationDelegate* delegate,
              MCLimitedOperationQueue* queue) -> std::shared_ptr<MISharingManagerOperation> {
        if (!message) {
            return nullptr;
        }
        const bool media = message->type() == std::int32_t(MCMsgType::Photo) ||
                           message->type() == std::int32_t(MCMsgType::Video);
        const bool outgoing = message->isOutgoing();
        switch (message->fileMessageState()) {
        case FS::HostInfo:
            return std::make_shared<MCFileHostInfoOperation>(message, delegate, queue);
        case FS::Thumbnail:
            return std::make_shared<MCFileDownloadThumbnailOperation>(message, delegate, queue);
        case FS::Download:
            return !outgoing && media ? MCFileDownloader::create(message, delegate, queue) : nullptr;
        case FS::PrepareUpload:
            return outgoing && media
                       ? std::make_shared<MCPrepareFileForUploadOperation>(message, delegate, queue)
                       : nullptr;
        case FS::Upload:
            return outgoing && media ? std::make_shared<MCUploadFileOperation>(message, delegate, queue)
                                     : nullptr;
        case FS::CheckAvailability:
            return outgoing && media
                       ? std::make_shared<MCFileCheckAvailabilityOperation>(message, delegate, queue)
                       : nullptr;
        case FS::SendFileUrl:
            return outgoing && media
                       ? std::make_shared<MCFileSharingSendFileUrlOperation>(message, delegate, queue)
                       : nullptr;
        default:
            return nullptr;
        }
    };
}
