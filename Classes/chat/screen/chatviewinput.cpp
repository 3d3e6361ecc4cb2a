/*
 * Handles what the user types and attaches in a conversation: the modes of the input panel, media
 * that is taken, picked, pasted or dropped, and the dialogs for SMS, status answers and phone
 * numbers. Text and most dialog answers go to sender_, status answers go out through port_, and
 * media goes to the file agent of the buddy's account. Mode changes pass through
 * moveInputPanelToMode, which keeps draft, layout and scroll position in step. Capture, dialogs
 * and photo decoding answer later through callbacks, so the controller may have changed or gone by
 * then.
 */
#include "Classes/chat/screen/chatviewcontroller.h"

#include "Classes/bridge/profilesmanager.h"
#include "Classes/chat/camera/chatcamera.h"
#include "Classes/chat/conversation/mcchatconversationpresenter.h"
#include "Classes/chat/screen/cameracapturescreen.h"
#include "Classes/chat/screen/chatcontactport.h"
#include "Classes/chat/screen/chatinputpanel.h"
#include "Classes/chat/screen/chattextview.h"
#include "Classes/chat/screen/chatviewhooks.h"
#include "Classes/chat/screen/quicksharingview.h"
#include "Classes/contacts/buddy.h"
#include "Classes/filesharing/fileagent.h"
#include "Classes/filesharing/filerecords.h"
#include "Classes/filesharing/media/mediatools.h"
#include "Classes/filesharing/screens/pickerpreview.h"
#include "Classes/location/chatlocations.h"
#include "Classes/messages/conversations/conversationmodel.h"
#include "Classes/uikit/artwork/artwork.h"
#include "Classes/uikit/panels/modalpanels.h"
#include "Classes/uikit/strings/localization.h"
#include "Classes/uikit/widgets/filedialogs.h"
#include "mprotolib/improfileslib/improfilesmanager.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/userdefaults.h"
#include "platform/ui/alert.h"
#include "platform/ui/window.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QPointer>
#include <QStandardPaths>
#include <QThreadPool>
#include <QUuid>
#include <utility>

using platform::ui::ActionSheet;
using platform::ui::AlertView;
using uikit::loc;

namespace chatscreen {

namespace {
// The settings screen's switch: Return sends (off unless the user turned it on).
const QString kEnterToSendKey = QStringLiteral("kPrefEnterToSendKey");
} // namespace

// Input panel

void ChatViewController::moveInputPanelToMode(InputPanelMode mode) {
    // The draft is saved or restored only when the change crosses between a short and a full mode.
    // Between two modes of the same kind the text view simply keeps its text.
    if (!panel_) {
        return;
    }
    if (quickSharing_) {
        quickSharing_->hideAnimated();
    }
    // Read before the move, because both the draft handling and the final scroll depend on the
    // direction of the change.
    const InputPanelMode was = panel_->mode();
    if (isShortMode(mode) && !isShortMode(was)) {
        sender_->saveUnsentText();
        sender_->saveInputState();
        panel_->setCollapsedText(panel_->textView()->text());
    } else if (isShortMode(was) && !isShortMode(mode)) {
        sender_->loadInputState();
    }
    panel_->moveToMode(mode);
    layoutContent();
    // Scrolling comes after layoutContent, so that it works with the geometry the history has
    // beside the opened panel.
    if (isShortMode(was) && !isShortMode(mode) && presenter_) {
        presenter_->scrollToSectionBottomUsingOffset();
    }
}

// Read on each showKeyboard instead of once, so a switch flipped in the settings applies the next
// time the keyboard is shown here.
void ChatViewController::readReturnSetting() {
    panel_->textView()->setReturnSends(platform::UserDefaults::standard().boolean(kEnterToSendKey, false));
}

void ChatViewController::showKeyboard() {
    readReturnSetting();
    // Qt can deliver focus events inside setFocus itself, so the flag goes up before the mode
    // change and comes down only after the focus has moved.
    skipFocusChanges_ = true;
    moveInputPanelToMode(InputPanelMode::Keyboard);
    panel_->textView()->setFocus(Qt::OtherFocusReason);
    skipFocusChanges_ = false;
}

void ChatViewController::closeEditPanels() {
    skipFocusChanges_ = true;
    // Focus moves to the controller only if the text view had it, so closing the panels does not
    // take focus away from some other widget.
    if (panel_->textView()->hasFocus()) {
        panel_->textView()->clearFocus();
        setFocus(Qt::OtherFocusReason);
    }
    moveInputPanelToMode(panel_->defaultMode());
    skipFocusChanges_ = false;
}

void ChatViewController::onSmileButtonClicked() {
    // A second click on the same button goes back to the keyboard. showKeyboard raises and clears
    // skipFocusChanges_ itself, so this branch returns before the flag is touched here.
    if (panel_->mode() == InputPanelMode::Smiles) {
        showKeyboard();
        return;
    }
    skipFocusChanges_ = true;
    moveInputPanelToMode(InputPanelMode::Smiles);
    skipFocusChanges_ = false;
}

void ChatViewController::onShareButtonClicked() {
    if (panel_->mode() == InputPanelMode::Share) {
        showKeyboard();
        return;
    }
    skipFocusChanges_ = true;
    moveInputPanelToMode(InputPanelMode::Share);
    skipFocusChanges_ = false;
}

void ChatViewController::emoticonClicked(int index) {
    // The index comes from a click and is checked against the grid, as at() requires an index
    // within range.
    if (index < 0 || index >= emoticonGrid().size()) {
        return;
    }
    ChatTextView* tv = panel_->textView();
    // The code is appended at the end, not at the cursor: "Hi" and the code ":)" give "Hi :)", and
    // an empty field gets a leading space. The sender is told the code alone, without that space.
    tv->setText(tv->text() + QStringLiteral(" ") + emoticonGrid().at(index).code);
    sender_->textWillChange(emoticonGrid().at(index).code);
}

void ChatViewController::onQuickAttachButtonClicked() {
    // Built on the first click and reused afterwards. The conference flag is read once here and
    // decides both the fourth picture and the action behind it, so the two always match.
    if (!quickSharing_) {
        quickSharing_ = new QuickSharingView(this);
        const bool conference = port_->isConference();
        quickSharing_->setButtonPictures({QStringLiteral("quick_sharing_icon_new_photo.png"),
                                          QStringLiteral("quick_sharing_icon_new_video.png"),
                                          QStringLiteral("quick_sharing_icon_media_from_gallery.png"),
                                          conference ? QStringLiteral("quick_sharing_icon_alarm.png")
                                                     : QStringLiteral("quick_sharing_icon_send_sms.png")});
        connect(quickSharing_, &QuickSharingView::buttonClicked, this, [this, conference](int index) {
            static const ChatAction actions[] = {ChatAction::TakePhoto, ChatAction::RecordVideo,
                                                 ChatAction::Library};
            quickSharing_->hideAnimated();
            // Indexes 0 to 2 are looked up in the table, so 1 gives RecordVideo. The fourth
            // button, index 3, lies past the table and is WakeUp in a conference and Sms
            // elsewhere.
            sender_->doAction(index < 3 ? actions[index]
                                        : (conference ? ChatAction::WakeUp : ChatAction::Sms));
        });
        layoutContent();
    }
    quickSharing_->showAnimated();
}

void ChatViewController::doActionWithType(ChatAction action) {
    switch (action) {
    case ChatAction::TakePhoto:
    case ChatAction::RecordVideo:
        openCamera(action == ChatAction::TakePhoto ? CameraCaptureScreen::Mode::Photo
                                                   : CameraCaptureScreen::Mode::Video);
        break;
    case ChatAction::Library: {
        // The album: the app's Pictures and Videos folders (the user's own, or those of a data folder given
        // on the command line, beside which the user's own stay at hand).
        QFileDialog* dialog = uikit::makeFilePicker(this, loc(QStringLiteral("_chat_share_library")));
        dialog->setObjectName(QStringLiteral("photoPicker"));
        const QString pictures = filegallery::picturesDirPath();
        const QString videos = filegallery::videosDirPath();
        QList<QUrl> places{QUrl::fromLocalFile(QDir::homePath())};
        for (const QString& folder :
             {pictures, videos, QStandardPaths::writableLocation(QStandardPaths::PicturesLocation),
              QStandardPaths::writableLocation(QStandardPaths::MoviesLocation)}) {
            // Folders that do not exist are left out, and a repeated one is listed once: if the
            // app's pictures folder is also the system's, the second pass finds its URL already in
            // places.
            if (QFileInfo(folder).isDir() && !places.contains(QUrl::fromLocalFile(folder))) {
                places.append(QUrl::fromLocalFile(folder));
            }
        }
        dialog->setSidebarUrls(places);
        dialog->setDirectory(QFileInfo(pictures).isDir() ? pictures : QDir::homePath());
        dialog->setNameFilters(
            {loc(QStringLiteral("_chat_library_filter_media")) +
                 QStringLiteral(" (*.jpg *.jpeg *.png *.gif *.bmp *.webp *.mp4 *.m4v *.mov "
                                "*.mkv *.webm *.avi *.3gp)"),
             loc(QStringLiteral("_chat_library_filter_all")) + QStringLiteral(" (*)")});
        // open() returns at once and the choice arrives later in mediaPicked. That method sorts
        // the file by its detected type, since the second name filter lets through files of any
        // kind.
        connect(dialog, &QFileDialog::fileSelected, this, &ChatViewController::mediaPicked);
        dialog->open();
        break;
    }
    case ChatAction::ShareLocation:
        // The page view is reported only when the call returns true; on false the user is asked to
        // turn on the location service.
        if (location::shareLocationFromChat(chatBuddy(), this)) {
            reportPageView(QStringLiteral("location message menu share location"));
        } else {
            // The text names the network of the chat's account.
            const std::shared_ptr<Buddy> buddy = chatBuddy();
            const bool kvim =
                buddy && IMProfilesManager::protocolNameFromPid(buddy->pid()) == ProtocolType::kMmp;
            showPopup(new AlertView(
                QString(),
                loc(kvim
                        ? QStringLiteral("Turn on location service to allow KVIM to determine your location")
                        : QStringLiteral("Turn on location service to allow UVO to determine your location")),
                loc(QStringLiteral("OK"))));
        }
        break;
    default:
        // The text actions are the send controller's.
        break;
    }
}

void ChatViewController::openCamera(CameraCaptureScreen::Mode mode) {
    // The camera is opened before the screen is built, so having no camera and failing to open one
    // end in the same alert.
    std::unique_ptr<chatcamera::Camera> camera =
        chatcamera::cameraAvailable() ? chatcamera::openCamera() : nullptr;
    if (!camera) {
        showPopup(new AlertView(loc(QStringLiteral("Sorry")),
                                loc(QStringLiteral("Could not find camera on this device")),
                                loc(QStringLiteral("OK"))));
        return;
    }
    // A capture screen is already up. The camera opened above is released when the unique_ptr goes
    // out of scope.
    if (capture_) {
        return;
    }
    // Taken now, so saved to the album as well.
    const QString videoPath =
        QDir(MCFileSharingFolders::tempFilesDirPath())
            .filePath(QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".mp4"));
    // The capture screen holds the callbacks and could outlive the controller, so each of them
    // tests self before using it.
    QPointer<ChatViewController> self(this);
    CameraCaptureScreen::Callbacks callbacks;
    callbacks.photoTaken = [self](const QImage& photo) {
        if (!self) {
            return;
        }
        MCFileAgent* agent = self->chatFileAgent();
        // The result is kept until endCapture has dismissed the camera screen, so that a failure
        // alert appears over the conversation and not beneath that screen.
        const bool sent = agent && agent->sendPhoto(photo, self->chatBuddy(), true);
        self->endCapture();
        if (!sent) {
            self->showPopup(new AlertView(loc(QStringLiteral("actionSheetTitle_PhotoNotSent")), QString(),
                                          loc(QStringLiteral("OK"))));
        }
    };
    callbacks.videoRecorded = [self](const QString& path, int seconds) {
        if (!self) {
            return;
        }
        self->endCapture();
        // This test also protects the cast below: a duration of -1 turned into std::uint64_t would
        // become an enormous number of seconds.
        if (seconds <= 0) {
            // The recording was interrupted: nothing is sent.
            QFile::remove(path);
            self->showPopup(new AlertView(loc(QStringLiteral("actionSheetTitle_VideoNotSent")),
                                          loc(QStringLiteral("videoTrimmingInterrupted")),
                                          loc(QStringLiteral("OK"))));
            return;
        }
        MCFileAgent* agent = self->chatFileAgent();
        if (!agent || !agent->sendVideo(path, std::uint64_t(seconds), self->chatBuddy(), true)) {
            self->showPopup(new AlertView(loc(QStringLiteral("actionSheetTitle_VideoNotSent")), QString(),
                                          loc(QStringLiteral("OK"))));
        }
    };
    callbacks.cancelled = [self, videoPath] {
        // The unfinished file is removed even if the controller has gone, which is why this stands
        // outside the test of self and the path is captured by value. If nothing was recorded,
        // remove just returns false.
        QFile::remove(videoPath);
        if (self) {
            self->endCapture();
        }
    };
    // The camera and the callbacks are moved into the screen, which owns them from here on.
    // capture_ is set before present, so a callback that ends the capture finds the screen to
    // dismiss.
    capture_ = new CameraCaptureScreen(mode, std::move(camera), videoPath, std::move(callbacks));
    present(capture_, true);
}

// Common end of a photo, a video and a cancelled capture. Clearing capture_ lets the next
// openCamera pass its check, even if the dismissed screen has not been deleted yet.
void ChatViewController::endCapture() {
    if (capture_) {
        capture_->dismiss(true);
    }
    capture_.clear();
    // The panel as it was, without animation.
    moveInputPanelToMode(panel_->mode());
}

// Gives null when there is no buddy, no account or no agent, and also when the agent is of another
// class, as the dynamic_cast then fails. The senders here count null as a failed send.
MCFileAgent* ChatViewController::chatFileAgent() const {
    const std::shared_ptr<Buddy> buddy = chatBuddy();
    const std::shared_ptr<OBJCIM_Profile> account = buddy ? buddy->profile() : nullptr;
    return account ? dynamic_cast<MCFileAgent*>(account->fileAgent()) : nullptr;
}

ChatViewController::MediaKind ChatViewController::mediaKindOf(const QString& path) {
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path);
    // Missing files and folders are Other whatever their name says, so a folder called "trip.mp4"
    // is never taken for a video.
    if (!QFileInfo(path).isFile()) {
        return MediaKind::Other;
    }
    if (type.name().startsWith(QLatin1String("image/"))) {
        return MediaKind::Photo;
    }
    if (type.name().startsWith(QLatin1String("video/"))) {
        return MediaKind::Video;
    }
    return MediaKind::Other;
}

void ChatViewController::mediaPicked(const QString& path) {
    switch (mediaKindOf(path)) {
    case MediaKind::Photo:
        photoPicked(path);
        break;
    case MediaKind::Video:
        videoPicked(path);
        break;
    case MediaKind::Other:
        showPopup(new AlertView(loc(QStringLiteral("_chat_media_unsupported_title")),
                                loc(QStringLiteral("_chat_media_unsupported_message")),
                                loc(QStringLiteral("OK"))));
        break;
    }
}

void ChatViewController::loadPhotoThen(const QString& path, std::function<void(const QImage&)> then) {
    // A camera's photo takes a while to decode, and a received one is outside input: both are read off
    // the main thread, and the result comes back only to a screen that still exists.
    QPointer<ChatViewController> self(this);
    // The worker receives copies of the path and the callback, because the caller's references may
    // be gone by the time it runs.
    QThreadPool::globalInstance()->start([self, path, then = std::move(then)] {
        const QImage photo = filesharing::PickerPreviewViewController::loadPhoto(path);
        // The way back goes through qApp, not the controller, since the worker must not touch a
        // widget that the main thread may be deleting. self is tested only once the call runs on
        // the main thread. An image that could not be read is passed on as it is, so the callback
        // has to check for null.
        QMetaObject::invokeMethod(
            qApp,
            [self, photo, then] {
                if (self) {
                    then(photo);
                }
            },
            Qt::QueuedConnection);
    });
}

void ChatViewController::photoPicked(const QString& path) {
    // Capturing this is enough here, because loadPhotoThen drops the result once the controller
    // has gone.
    loadPhotoThen(path, [this, path](const QImage& photo) {
        if (photo.isNull()) {
            showPopup(new AlertView(loc(QStringLiteral("_chat_photo_unreadable_title")),
                                    loc(QStringLiteral("_chat_photo_unreadable_message")),
                                    loc(QStringLiteral("OK"))));
            return;
        }
        // The picked file itself goes (copied first, so the user's file stays as it is).
        showPhotoPreview(photo, [this, path] {
            // The agent and the buddy are looked up when the user sends, not when the file is
            // picked, so the account's state at that moment counts.
            MCFileAgent* agent = chatFileAgent();
            return agent && agent->sendPhoto(path, chatBuddy(), false);
        });
    });
}

void ChatViewController::imagePasted(const QImage& image) {
    if (image.isNull()) {
        return;
    }
    // A pasted picture has no file behind it, so the callback keeps the image itself. QImage
    // shares its pixels between copies, so this costs little.
    showPhotoPreview(image, [this, image] {
        MCFileAgent* agent = chatFileAgent();
        return agent && agent->sendPhoto(image, chatBuddy(), false);
    });
}

void ChatViewController::showPhotoPreview(const QImage& photo, std::function<bool()> send) {
    // The image handed back by the preview is ignored: what goes out is whatever send captured,
    // either the picked file or the pasted picture. The preview is dismissed before sending, so a
    // failure alert is not covered by it.
    auto* preview = new filesharing::PickerPreviewViewController([this, send](const QImage&) {
        if (preview_) {
            preview_->dismiss(true);
        }
        if (!send()) {
            // The picked file went away before Send, or the account takes no photo now.
            showPopup(new AlertView(loc(QStringLiteral("_chat_photo_not_sent_title")),
                                    loc(QStringLiteral("_chat_photo_not_sent_message")),
                                    loc(QStringLiteral("OK"))));
        }
    });
    preview->setImagePreview(photo);
    // The callback finds the preview through this member, so it is set before the preview is
    // presented.
    preview_ = preview;
    present(preview, true);
}

bool ChatViewController::sendVideo(const QString& path) {
    filesharing::MediaTools* tools = filesharing::mediatools();
    const qint64 seconds = tools ? tools->durationSeconds(path) : 0;
    MCFileAgent* agent = chatFileAgent();
    // The checks run from left to right: a clip whose length reads as 0 stops here, a negative
    // value never reaches the unsigned cast, and a null agent is not called.
    return seconds > 0 && agent && agent->sendVideo(path, std::uint64_t(seconds), chatBuddy(), false);
}

void ChatViewController::videoPicked(const QString& path) {
    // A picked clip goes at once, as it is: no editor cuts it here.
    if (!sendVideo(path)) {
        showPopup(new AlertView(loc(QStringLiteral("_chat_video_unreadable_title")),
                                loc(QStringLiteral("_chat_video_unreadable_message")),
                                loc(QStringLiteral("OK"))));
    }
}

void ChatViewController::filesDropped(const QList<QUrl>& files) {
    QStringList paths;
    for (const QUrl& url : files) {
        // Web links in a drop are skipped and not counted as refused. One local file dropped with
        // one link therefore leaves a single path and is handled as if picked.
        if (url.isLocalFile()) {
            paths.append(url.toLocalFile());
        }
    }
    // One file is taken as if picked (a photo shows its preview first); several go at once.
    if (paths.size() == 1) {
        mediaPicked(paths.first());
        return;
    }
    // Failures are counted so that one alert covers the whole drop: of three files, a PDF and an
    // unreadable photo make refused 2, while the third is still sent.
    int refused = 0;
    for (const QString& path : std::as_const(paths)) {
        MCFileAgent* agent = chatFileAgent();
        switch (mediaKindOf(path)) {
        case MediaKind::Photo:
            // The photo is decoded only to see that it can be read; the file at path is what gets
            // sent. The chain stops at the first failure, so sendPhoto is not reached with a null
            // agent.
            refused += filesharing::PickerPreviewViewController::loadPhoto(path).isNull() || !agent ||
                               !agent->sendPhoto(path, chatBuddy(), false)
                           ? 1
                           : 0;
            break;
        case MediaKind::Video:
            refused += sendVideo(path) ? 0 : 1;
            break;
        case MediaKind::Other:
            ++refused;
            break;
        }
    }
    if (refused > 0) {
        showPopup(new AlertView(loc(QStringLiteral("_chat_media_unsupported_title")),
                                loc(QStringLiteral("_chat_media_some_unsent_message")).arg(refused),
                                loc(QStringLiteral("OK"))));
    }
}

void ChatViewController::onTextChanged() {
    // Each change of the text marks the conversation to be left open, even one that empties the
    // field. Without a model for the buddy this step is skipped.
    if (const std::shared_ptr<ConversationModel> model = modelForChatBuddy()) {
        model->setLeaveOpened(true);
    }
    // The trimmed text decides, so a field holding only spaces keeps Send disabled.
    panel_->setSendEnabled(!ChatSendController::trimmed(panel_->textView()->text()).isEmpty());
}

// ChatSendView

QString ChatViewController::enteredText() const {
    // This getter and the two below can be asked before the panel or the presenter exists, and
    // then answer with an empty text or 0.
    return panel_ ? panel_->textView()->text() : QString();
}

int ChatViewController::historyRowCount() const {
    return presenter_ ? presenter_->rowCount() : 0;
}

int ChatViewController::historyMessageCount() const {
    return presenter_ ? presenter_->messageCount() : 0;
}

void ChatViewController::setEnteredText(const QString& text) {
    if (!panel_) {
        return;
    }
    panel_->textView()->setText(text);
    // The collapsed panel shows its own copy of the text, so it is updated too; otherwise a short
    // mode would go on showing the old draft.
    panel_->setCollapsedText(text);
}

void ChatViewController::showSendAlert(const ChatAlertRequest& request) {
    auto* alert = new AlertView(request.title, request.message, request.cancelTitle, request.others);
    alert->setTag(int(request.tag));
    // Copied because the request is only a reference, while the alert is answered after this call
    // has returned.
    const SendAlert tag = request.tag;
    // The cancel button of an alert that asks something of the user is reported.
    const bool asks = !request.others.isEmpty();
    connect(alert, &platform::ui::Popup::clicked, this, [this, tag, asks](int index) {
        // Index 0 is the cancel button. In an alert without other buttons it merely closes a
        // notice, so nothing is reported, but the sender gets the index either way.
        if (asks && index == 0) {
            reportHit(QStringLiteral("Cancel"));
        }
        sender_->alertAnswered(tag, index);
    });
    showPopup(alert);
}

void ChatViewController::openSmsEntry(const QString& number, int maxLength) {
    auto* entry = new uikit::KVModalTextInputController;
    entry->setObjectName(QStringLiteral("smsEntry"));
    entry->setTag(50);
    entry->setDoneButtonTitle(loc(QStringLiteral("Send")), 1);
    entry->setCancelButtonTitle(loc(QStringLiteral("Cancel")));
    entry->setIcon(uikit::Artwork::image(QStringLiteral("sms_icon.png"), devicePixelRatioF()));
    entry->setMaxLength(maxLength);
    // Taken once when the entry opens, so the limit callback needs neither the port nor the
    // controller. The limit itself is worked out from the text passed in, as it varies with what
    // is typed.
    const int loginLength = int(port_->accountLogin().size());
    entry->maxLengthForText = [loginLength](const QString& text) { return smsMaxLength(text, loginLength); };
    // A number that already has its "+" keeps a single one.
    const QString to = number.startsWith(u'+') ? number : QStringLiteral("+") + number;
    entry->setSubject(loc(QStringLiteral("SMS to %1")).arg(to));
    entry->textView()->setAccessibleName(entry->subjectLabel()->text());
    // The guard turns null if the entry is deleted while the message is being sent, so dismiss is
    // called only on an entry that still exists.
    QPointer<uikit::KVModalTextInputController> guard(entry);
    connect(entry, &uikit::KVModalTextInputController::doneWithText, this,
            [this, to, guard](const QString& text) {
                sender_->sendSmsWithText(text, to);
                if (guard) {
                    guard->dismiss();
                }
            });
    // Without this, a cancelled entry would leave the sender in its SMS state.
    connect(entry, &uikit::KVModalBaseViewController::didCancel, this, [this] { sender_->resetSmsState(); });
    smsEntry_ = entry;
    entry->presentAt(uikit::KVModalBaseViewController::Position::Top, hostWindow());
}

namespace {
// The editor of an answer to a status post: the app gives the one with the "as my status" box.
std::function<uikit::KVModalTextInputController*()>& micropostEntryMaker() {
    // One maker serves all conversation screens, and a function static lets it be set before the
    // first of them is created.
    static std::function<uikit::KVModalTextInputController*()> maker;
    return maker;
}
} // namespace

void ChatViewController::setMicropostEntryMaker(std::function<uikit::KVModalTextInputController*()> maker) {
    micropostEntryMaker() = std::move(maker);
}

void ChatViewController::openMicropostReplyEntry(const MCMsgPtr& post) {
    // The post is stored first, because openMicropostReplyInput takes no argument and
    // openMicropostEntry later picks the post up from this member.
    micropostReplyTo_ = post;
    sender_->openMicropostReplyInput();
}

void ChatViewController::openMicropostEntry() {
    // The local copy is what the callbacks capture, so the answer goes to this post even if
    // micropostReplyTo_ is changed while the editor is open.
    const MCMsgPtr post = micropostReplyTo_;
    if (!post) {
        // With no post to answer no editor opens, and so no callback would reset the sender's
        // state later.
        sender_->resetSmsState();
        return;
    }
    // The first pair of parentheses fetches the stored maker and the second runs it. Without a
    // maker the plain text editor is used.
    auto* entry = micropostEntryMaker() ? micropostEntryMaker()() : new uikit::KVModalTextInputController;
    entry->setObjectName(QStringLiteral("micropostEntry"));
    entry->setTag(51);
    entry->setDoneButtonTitle(loc(QStringLiteral("_micropost_answer_to_comment")), 1);
    entry->setCancelButtonTitle(loc(QStringLiteral("_profile_micropost_cancel")));
    entry->setIcon(uikit::Artwork::image(QStringLiteral("micropost_comment_sent.png"), devicePixelRatioF()));
    entry->setMaxLength(500);
    QPointer<uikit::KVModalTextInputController> guard(entry);
    connect(entry, &uikit::KVModalTextInputController::doneWithText, this,
            [this, post, guard](const QString& text) {
                // The option is read while the editor still exists, before it is dismissed below;
                // an editor that has gone counts as an unset option.
                const bool asStatus =
                    guard && guard->optionBoolForKey(
                                 QStringLiteral("kModalTextInputControllerOptionUserMicroPostAsStatusKey"));
                port_->replyToMicropost(post, text, asStatus);
                sender_->resetSmsState();
                if (guard) {
                    guard->dismiss();
                }
            });
    connect(entry, &uikit::KVModalBaseViewController::didCancel, this, [this, guard] {
        sender_->resetSmsState();
        // The report tells the two kinds of abandoned answer apart: with the option set the type
        // is "ReplyWithUpdate", otherwise "Reply".
        const bool asStatus = guard && guard->optionBoolForKey(QStringLiteral(
                                           "kModalTextInputControllerOptionUserMicroPostAsStatusKey"));
        reportChatEvent(QStringLiteral("MicropostCancelSend"),
                        {{QStringLiteral("Type"),
                          asStatus ? QStringLiteral("ReplyWithUpdate") : QStringLiteral("Reply")}});
    });
    entry->presentAt(uikit::KVModalBaseViewController::Position::Top, hostWindow());
}

namespace {
ChatViewController::PhoneNumberChooser& phoneNumberChooser() {
    static ChatViewController::PhoneNumberChooser chooser;
    return chooser;
}
} // namespace

void ChatViewController::setPhoneNumberChooser(PhoneNumberChooser chooser) {
    phoneNumberChooser() = std::move(chooser);
}

bool ChatViewController::addsPhoneNumbers() const {
    // The same test makes choosePhoneNumber hand the choice over, so this is true exactly when the
    // chooser would be used in place of the sheet.
    return bool(phoneNumberChooser());
}

void ChatViewController::choosePhoneNumber(const QStringList& numbers) {
    // With a chooser the numbers passed in are not used: it works from buddy_ and answers through
    // the callback.
    if (phoneNumberChooser()) {
        QPointer<ChatViewController> self(this);
        phoneNumberChooser()(buddy_, this, [self](const QString& number) {
            // The chooser may answer after the screen has gone, and the answer is then dropped.
            if (self) {
                // The entry comes once the choice has gone.
                self->smsChoice_ = platform::Clock::instance().callAfter(
                    200, self, [self, number] { self->sender_->phoneNumberChosen(number); });
            }
        });
        return;
    }
    auto* sheet = new ActionSheet(QString());
    sheet->setObjectName(QStringLiteral("smsNumberChoice"));
    for (const QString& number : numbers) {
        sheet->addButton(number);
    }
    // Cancel is added last, so the buttons before it keep the same indexes as the list. With two
    // numbers Cancel is 2, which the range check in the handler below rejects, and nothing is
    // chosen.
    sheet->setCancelButtonIndex(sheet->addButton(loc(QStringLiteral("Cancel"))));
    // The list is captured by value, as the caller's reference need not last until the click.
    connect(sheet, &platform::ui::Popup::clicked, this, [this, numbers](int index) {
        if (index >= 0 && index < numbers.size()) {
            const QString number = numbers[index];
            // The entry comes once the sheet has gone.
            smsChoice_ = platform::Clock::instance().callAfter(
                200, this, [this, number] { sender_->phoneNumberChosen(number); });
        }
    });
    showPopup(sheet);
}

} // namespace chatscreen
