/*
 * Builds messages from plain text and merges infos into stored rows without changing their text.
 */
#include "Classes/messages/agents/mcaccountmsgagent.h"

#include "Classes/uikit/text/xhtmlparsercontext.h"

QString MCAccountMsgAgent::xhtmlForPlainText(const QString& text) {
    uikit::text::XHTMLParserContext context;
    context.addText(text);
    return context.xhtmlText();
}

MCMsgPtr MCAccountMsgAgent::createTextMsg(std::int32_t type, bool outgoing,
                                          const std::shared_ptr<Buddy>& buddy, const QString& text,
                                          const QByteArray& relatedData) {
    // Null covers a missing contact as well as an initMsg that refuses the message, so callers
    // test the result before sending.
    MCMsgPtr message = createMsg(type, outgoing, buddy);
    if (!message) {
        return nullptr;
    }
    message->setRelatedData(relatedData);
    message->setText(text);
    message->setSendTimeout(kSendTimeoutSeconds);
    return message;
}

void MCAccountMsgAgent::fillLightKeepingText(KVMessage& row, const QVariantMap& info) {
    // Taken before fillLight runs and put back after it, so a text key in the info cannot replace
    // the stored text.
    const QString storedText = row.text;
    fillLight(row, info);
    row.text = storedText;
}
