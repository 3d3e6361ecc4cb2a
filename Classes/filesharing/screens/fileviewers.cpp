/*
 * Plays a video on a black screen and decides which files may go to the system's opener. The
 * constructor builds the replay button and the no-sound note, then asks the media tools for a
 * player. The player's end callback and a background check of the first frame both lead to
 * finished(), which offers the replay button or raises the one alert. Button and note stand
 * outside the layout, so resizeEvent() places them by hand. maySystemOpen() shares no state with
 * the player.
 */
#include "Classes/filesharing/screens/fileviewers.h"

#include "Classes/filesharing/media/mediatools.h"
#include "Classes/uikit/images/imagedrawing.h"
#include "Classes/uikit/strings/localization.h"
#include "platform/foundation/queues.h"
#include "platform/ui/alert.h"
#include "platform/ui/baritem.h"

#include <QFileInfo>
#include <QLabel>
#include <QMimeDatabase>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPointer>
#include <QThreadPool>
#include <QToolButton>
#include <QVBoxLayout>

using uikit::loc;

namespace filesharing {

namespace {

// The item is a child of the screen and goes with it, so the captured pointer does not outlive its
// target.
platform::ui::BarItem* closeItem(platform::ui::Screen* screen, const QString& title) {
    auto* item = new platform::ui::BarItem(title.isEmpty() ? loc(QStringLiteral("Back")) : title, screen);
    item->setKind(platform::ui::BarItem::Kind::Back);
    QObject::connect(item, &platform::ui::BarItem::triggered, screen, [screen] { screen->dismiss(true); });
    return item;
}

// The large replay button: a white triangle in a dark disc, drawn here.
QIcon playIcon() {
    // Twice the 72 the button shows it at, so it stays sharp at a device pixel ratio of 2. The
    // triangle's centre of mass, (56 + 56 + 108) / 3 = 73.3 across, sits close to the disc's
    // centre at 72.
    QImage image(144, 144, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0, 0, 0, 150));
    p.setPen(QPen(QColor(255, 255, 255, 220), 4));
    p.drawEllipse(QRectF(4, 4, 136, 136));
    QPainterPath triangle;
    triangle.moveTo(56, 40);
    triangle.lineTo(108, 72);
    triangle.lineTo(56, 104);
    triangle.closeSubpath();
    p.fillPath(triangle, Qt::white);
    return QIcon(QPixmap::fromImage(image));
}

} // namespace

VideoPlayerScreen::VideoPlayerScreen(const QString& path, const QString& closeTitle, QWidget* parent)
    : Screen(parent) {
    setObjectName(QStringLiteral("videoPlayer"));
    setLeftItem(closeItem(this, closeTitle));
    QPalette dark = palette();
    dark.setColor(QPalette::Window, Qt::black);
    setPalette(dark);
    setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    replay_ = new QToolButton(this);
    replay_->setObjectName(QStringLiteral("replayButton"));
    replay_->setAccessibleName(loc(QStringLiteral("Play")));
    replay_->setIcon(playIcon());
    replay_->setIconSize(QSize(72, 72));
    replay_->setAutoRaise(true);
    // The disc is the whole button: no hover panel around it.
    replay_->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    replay_->hide();
    connect(replay_, &QToolButton::clicked, this, &VideoPlayerScreen::replay);
    silent_ = new QLabel(loc(QStringLiteral("videoNoSound")), this);
    silent_->setObjectName(QStringLiteral("videoNoSound"));
    silent_->setTextFormat(Qt::PlainText);
    silent_->setWordWrap(true);
    silent_->setAlignment(Qt::AlignCenter);
    silent_->setStyleSheet(QStringLiteral("QLabel { color: white; background: rgba(0, 0, 0, 150); "
                                          "border-radius: 6px; padding: 6px 10px; }"));
    silent_->hide();
    MediaTools* tools = mediatools();
    playback_ = tools ? tools->createPlayer(path, this) : nullptr;
    // Without a player playback_ stays null for the life of the screen, which is why the later
    // methods test it before use.
    if (!playback_) {
        finished(true);
        return;
    }
    layout->addWidget(playback_->widget());
    playback_->onFinished = [this](bool error) { finished(error); };
    playback_->onPlayingChanged = [this](bool playing) {
        if (playing) {
            replay_->hide();
        }
    };
    if (playback_->isSilent()) {
        silent_->show();
        silent_->raise();
    }
    // The player's widget came after the button and would otherwise cover it.
    replay_->raise();
    // A clip whose picture cannot be decoded (a broken file) may still open a player that shows black and
    // reports nothing: its first frame, taken off the main thread, tells, and the alert says so.
    QPointer<VideoPlayerScreen> self(this);
    // The screen may close while the frame is being decoded, so the worker only carries the
    // guarded pointer along; it is tested on the main queue, where the screen lives.
    QThreadPool::globalInstance()->start([self, tools, path] {
        const bool decodable = !tools->frameAt(path, 0).isNull();
        platform::runOnMainQueue([self, decodable] {
            if (self && !decodable && self->playback_ && !self->errorShown_) {
                self->finished(true);
            }
        });
    });
}

// Defaulted here and not in the header, where VideoPlayback is only declared and unique_ptr could
// not delete it.
VideoPlayerScreen::~VideoPlayerScreen() = default;

// isHidden() tells the button's own state; isVisible() would also be false while the whole screen
// is not shown.
bool VideoPlayerScreen::isReplayShown() const {
    return replay_ && !replay_->isHidden();
}

void VideoPlayerScreen::replay() {
    replay_->hide();
    if (playback_) {
        playback_->play();
    }
}

void VideoPlayerScreen::resizeEvent(QResizeEvent* event) {
    Screen::resizeEvent(event);
    replay_->adjustSize();
    replay_->move((width() - replay_->width()) / 2, (height() - replay_->height()) / 2);
    const int margin = 12;
    // A screen 400 wide gives the note 376, and its height follows from how the text wraps at that
    // width.
    const int noteWidth = width() - 2 * margin;
    silent_->setGeometry(margin, margin, noteWidth, silent_->heightForWidth(noteWidth));
}

// A normal end may come any number of times, once for each replay. An error raises its alert once:
// the player and the first-frame check can both report the same broken clip.
void VideoPlayerScreen::finished(bool error) {
    if (!error) {
        replay_->show();
        replay_->raise();
        return;
    }
    if (errorShown_) {
        return;
    }
    errorShown_ = true;
    auto* alert = new platform::ui::AlertView(loc(QStringLiteral("videoPlayError_Title")),
                                              loc(QStringLiteral("videoPlayError_Message")),
                                              loc(QStringLiteral("OK")), {}, this);
    alert->setObjectName(QStringLiteral("videoPlayError"));
    // The screen itself stays open after the alert; only the player is stopped and its picture
    // taken away, leaving the black background.
    connect(alert, &platform::ui::Popup::didDismiss, this, [this](int) {
        if (playback_) {
            playback_->stop();
            playback_->widget()->hide();
        }
    });
    alert->show();
}

bool maySystemOpen(const QString& path) {
    const QFileInfo info(path);
    // isFile() also turns away folders and paths that do not exist.
    if (!info.isFile() || info.isExecutable() ||
        info.suffix().compare(QLatin1String("desktop"), Qt::CaseInsensitive) == 0) {
        return false;
    }
    // Catches kinds that carry no execute permission: a plain "run.sh" passes the test above but
    // is refused here as application/x-shellscript.
    const QString mime = QMimeDatabase().mimeTypeForFile(info).name();
    static const QStringList refused{QStringLiteral("application/x-desktop"),
                                     QStringLiteral("application/x-executable"),
                                     QStringLiteral("application/x-sharedlib"),
                                     QStringLiteral("application/x-shellscript"),
                                     QStringLiteral("application/x-msdownload"),
                                     QStringLiteral("application/vnd.microsoft.portable-executable")};
    return !refused.contains(mime);
}

} // namespace filesharing
