/*
 * Turns the newly stored incoming messages of a processed block into local notifications. It
 * gathers them from all chats, sorts them into one sequence, filters them by source and push
 * switch, then builds a request for each and hands it to the presenter. The time of the last sound
 * is kept between calls, so the limit on sounds spans blocks and chats.
 */
#include "Classes/messages/push/localnotifier.h"

#include "Classes/messages/message/mcmsg.h"
#include "Classes/messages/processing/kvmsgprocessingmanager.h"
#include "Classes/messages/processing/msginfo.h"
#include "Classes/uikit/text/peertext.h"
#include "platform/foundation/clock.h"

#include <QList>
#include <algorithm>
#include <utility>

using namespace msginfo;

namespace {

// Emoticon codes in the order they are tried: the mark-up forms before the texts they carry.
const std::pair<const char16_t*, char32_t> kEmoji[] = {
    {u"<SMILE>id=426 alt=':Улыбаюсь:'</SMILE>", 0x1F600},
    {u"<SMILE>id=411 alt=':Ты что!:'</SMILE>", 0x1F627},
    {u"<SMILE>id=422 alt=':В печали:'</SMILE>", 0x1F614},
    {u"<SMILE>id=405 alt=':Рыдаю:'</SMILE>", 0x1F62D},
    {u"<SMILE>id=408 alt=':Чертовски злюсь:'</SMILE>", 0x1F479},
    {u"<SMILE>id=417 alt=':Слушаю музыку:'</SMILE>", 0x1F50A},
    {u"<SMILE>id=413 alt=':Ок!:'</SMILE>", 0x1F44D},
    {u"<SMILE>id=412 alt=':Дарю цветочек:'</SMILE>", 0x1F339},
    {u"<SMILE>id=400 alt=':Ангелочек:'</SMILE>", 0x1F607},
    {u"<SMILE>id=410 alt=':Пиво:'</SMILE>", 0x1F37A},
    {u"<SMILE>id=424 alt=':Ой, ё:'</SMILE>", 0x1F62F},
    {u"<SMILE>id=402 alt=':Улыбка до ушей:'</SMILE>", 0x1F606},
    {u"<SMILE>id=401 alt=':Тошнит:'</SMILE>", 0x1F616},
    {u"<SMILE>id=409 alt=':Я круче:'</SMILE>", 0x1F60E},
    {u"<SMILE>id=414 alt=':Целую:'</SMILE>", 0x1F48B},
    {u"<SMILE>id=404 alt=':Смущаюсь:'</SMILE>", 0x1F60A},
    {u"<SMILE>id=415 alt=':Поцеловали:'</SMILE>", 0x1F497},
    {u"<SMILE>id=425 alt=':Кричу:'</SMILE>", 0x1F62E},
    {u":P", 0x1F61B},
    {u":-\\", 0x1F621},
    {u"@=", 0x1F4A3},
    {u":X", 0x1F637},
    {u";)", 0x1F609},
    {u"*TIRED*", 0x1F632},
    {u"o_O", 0x1F62F},
    {u"8)", 0x1F60E},
    {u"8-)", 0x1F60E},
    {u":*", 0x1F48B},
    {u":-D", 0x1F606},
    {u":Улыбаюсь:", 0x1F600},
    {u":)", 0x1F600},
    {u":Ты что!:", 0x1F627},
    {u":В печали:", 0x1F614},
    {u":(", 0x1F614},
    {u":-(", 0x1F614},
    {u":Рыдаю:", 0x1F62D},
    {u":Чертовски злюсь:", 0x1F479},
    {u":Слушаю музыку:", 0x1F50A},
    {u":Ок!:", 0x1F44D},
    {u":Дарю цветочек:", 0x1F339},
    {u":Ангелочек:", 0x1F607},
    {u":Пиво:", 0x1F37A},
    {u":Ой, ё:", 0x1F62F},
    {u":Улыбка до ушей:", 0x1F606},
    {u":Тошнит:", 0x1F616},
    {u":Я круче:", 0x1F60E},
    {u":Целую:", 0x1F48B},
    {u":Смущаюсь:", 0x1F60A},
    {u":Поцеловали:", 0x1F497},
    {u":Кричу:", 0x1F62E},
    {u":Взбешенный:", 0x1F621},
    {u":Бомба:", 0x1F4A3},
};

} // namespace

// The cast picks the 64-bit type that QVariant holds, since std::uint64_t is a different type on
// some platforms.
QVariantMap KVLocalNotificationRequest::userInfo() const {
    return {{QStringLiteral("buddyPid"), buddyPid}, {QStringLiteral("localId"), qulonglong(localId)}};
}

QString KVLocalNotificationRequest::alertBody() const {
    using namespace uikit::text;
    // The room is reckoned from the name's cap, not its real length, so a short name does not
    // lengthen the preview. Both texts are capped before they are isolated, so a cut never falls
    // on what the isolation adds.
    const qsizetype previewRoom = kMaxBodyChars - kMaxNameChars - 6;
    return isolatedPeerText(cappedText(contactName, kMaxNameChars)) + QStringLiteral(": ") +
           isolatedPeerText(cappedText(preview, previewRoom));
}

// The hooks called below may be left empty: without appActive the app counts as inactive, without
// pushSwitchOn the switch counts as off, and without contactName nothing is shown.
KVLocalNotifier::KVLocalNotifier(Hooks hooks) : hooks_(std::move(hooks)) {}

// For ":) :) :(" the first pass replaces one ":)" and the ":(", the second pass the other ":)",
// and the third changes nothing and ends the loop. It must end because each replacement uses up
// ordinary characters and puts in an emoji that is part of no code; a table entry whose emoji
// occurred in a code could break that.
QString KVLocalNotifier::convertTextualSmilesToEmoji(const QString& text) {
    if (text.isNull()) {
        return text;
    }
    QString result = text;
    // Each pass replaces the first place of every code; passes go on until one changes nothing.
    for (bool changed = true; changed;) {
        changed = false;
        for (const auto& [code, emoji] : kEmoji) {
            const QString codeText = QString::fromUtf16(code);
            const qsizetype at = result.indexOf(codeText);
            if (at >= 0) {
                const char32_t point[] = {emoji};
                result.replace(at, codeText.size(), QString::fromUcs4(point, 1));
                changed = true;
            }
        }
    }
    return result;
}

// Messages that arrive while the app is active are passed over, not kept for later.
void KVLocalNotifier::generateLocalNotificationsFromNewMessages(const QVariantMap& content) {
    if (!presenter_ || (hooks_.appActive && hooks_.appActive())) {
        return;
    }
    QList<QVariantMap> infos;
    for (auto it = content.cbegin(); it != content.cend(); ++it) {
        // A chat without this list yields an empty one and adds nothing. Outgoing and updated
        // messages are not looked at.
        for (const QVariant& info : it.value().toMap().value(kNewIncomingMessages).toList()) {
            infos << info.toMap();
        }
    }
    // The map yields infos chat by chat, so they need one order across chats. A stable sort keeps
    // infos that compare equal in the order they were gathered.
    std::stable_sort(infos.begin(), infos.end(),
                     [](const QVariantMap& a, const QVariantMap& b) { return compare(a, b) < 0; });
    // Read once, so the whole batch is judged by the same setting.
    const bool pushOn = hooks_.pushSwitchOn && hooks_.pushSwitchOn();
    for (const QVariantMap& info : std::as_const(infos)) {
        // With the switch on, only infos from the online source are shown here; with it off, the
        // source does not matter.
        if (sourceType(info) == int(MCMsgSource::Online) || !pushOn) {
            showLocalNotificationForMsgInfo(info);
        }
    }
}

void KVLocalNotifier::showLocalNotificationForMsgInfo(const QVariantMap& info) {
    const QString pid = info.value(kBuddyPid).toString();
    // A missing name stops the notification, but an empty one does not.
    const std::optional<QString> name = hooks_.contactName ? hooks_.contactName(pid) : std::nullopt;
    if (!presenter_ || !name || !shouldProcessRemoteNotificationForBuddy(pid)) {
        return;
    }
    KVLocalNotificationRequest request;
    request.contactName = *name;
    // The preview is a bounded start of the text, so the emoji passes stay short whatever came.
    request.preview = convertTextualSmilesToEmoji(
        MCMsg::previewTextForMsgWithType(messageType(info), info.value(kText).toString()));
    request.buddyPid = pid;
    // The saver writes the stored row's id into the info before sorting it into the result, so
    // this names the row even when the archive id replaced the info's own.
    request.localId = localId(info);
    // A monotonic clock, so a change of the system time can neither silence sounds nor let extra
    // ones through.
    const std::int64_t now = platform::Clock::instance().monotonicMs();
    // A negative time means no sound yet. Only a notification with sound moves the time, so a
    // steady stream still sounds now and then. With a gap of G after a sound at 0, one at G is
    // silent and one at G + 1 sounds.
    if (lastSoundMs_ < 0 || now - lastSoundMs_ > kSoundGapMs) {
        request.withSound = true;
        lastSoundMs_ = now;
    }
    presenter_->presentLocalNotification(request);
}
