/*
 * Turns message text into markup through the XHTML parser and shows it in a styled view, whose
 * activated links go to the shared URL dispatcher.
 */
#include "Classes/uikit/cells/messagetextview.h"

#include "Classes/uikit/appearance/appearancemanager.h"
#include "Classes/uikit/links/urldispatcher.h"
#include "Classes/uikit/text/xhtmlparsercontext.h"
#include "Classes/uikit/utils/utils.h"

namespace uikit {

// Line breaks are parsed in every case, while phone numbers are left to the caller.
QString messageXhtml(const QString& text, bool phoneNumbers) {
    text::XHTMLParserContext context;
    context.setParsePhoneNumbers(phoneNumbers);
    context.setParseLineBreaks(true);
    context.setChars(text);
    return context.xhtmlText();
}

MessageTextView::MessageTextView(QWidget* parent) : StyledTextView(parent) {
    const AppearanceManager& am = AppearanceManager::sharedManager();
    setLinkColor(am.colorForKey(QStringLiteral("kAppearance_Scheme_RegOptionInfoColor")));
    setTextColor(am.colorForKey(QStringLiteral("kAppearance_Scheme_FormValueColor")));
    setTextFont(schemeFont(QStringLiteral("HelveticaNeue"), 16));
    connect(this, &StyledTextView::linkActivated, this,
            [](const QString& href) { URLDisptacher::sharedDispatcher().dispatch(href); });
}

// Phone numbers are parsed only where the device is reported to support calls. The raw text is
// kept beside the markup made from it.
void MessageTextView::setMessageText(const QString& text) {
    text_ = text;
    xhtml_ = messageXhtml(text, Utils::doesSupportPhoneCalls());
    setMarkup(xhtml_);
}

} // namespace uikit
