#include "Classes/filesharing/limitedqueue.h"

using FS = MCFileMessageState;

MCLimitedOperationQueue::OperationFactory MCLimitedOperationQueue::defaultFactory() {
    return [](const MCMsgPtr& message, MISharingManagerOperationDelegate* delegate,
              MCLimitedOperationQueue* queue) -> std::shared_ptr<MISharingManagerOperation> {
        (void)delegate;
        (void)queue;
        if (!message) {
            return nullptr;
        }
        return nullptr;
    };
}
