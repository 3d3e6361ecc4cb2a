#include "Classes/profiles/cover/coverphoto.h"

#include "Classes/contactlist/cells/contactcell.h"
#include "Classes/uikit/images/imagedrawing.h"
#include "Classes/uikit/strings/localization.h"
#include "Classes/uikit/utils/utils.h"
#include "platform/foundation/queues.h"
#include "platform/ui/tableview.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScreen>
#include <QVariantAnimation>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace profiles {

namespace {

struct SignRange {
    int from;
    int to;
    const char* key;
};

// Inclusive ranges of month * 100 + day.
constexpr SignRange kSigns[] = {
    {321, 420, "Aries"},         {421, 520, "Taurus"},      {521, 621, "Gemini"},    {622, 722, "Cancer"},
    {723, 823, "Leo"},           {824, 922, "Virgo"},       {923, 1023, "Libra"},    {1024, 1122, "Scorpio"},
    {1123, 1221, "Sagittarius"}, {1222, 1231, "Capricorn"}, {101, 120, "Capricorn"}, {121, 219, "Aquarius"},
    {220, 320, "Pisces"},
};

QLabel* textLabel(QWidget* parent, int pixelSize, bool bold) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: #f4f4f4; background: transparent;"));
    return label;
}

// A name line: a name without blanks (an address, say) wider than the column ends with an ellipsis
// instead of being cut off. It paints in its palette's colour.
QLabel* nameLineLabel(QWidget* parent) {
    auto* label = new ElidingLabel(parent);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPixelSize(22);
    font.setBold(true);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor(0xf4, 0xf4, 0xf4));
    label->setPalette(palette);
    return label;
}

// The blurred covers are made here, one after the other, off the main thread.
platform::OperationQueue& coverQueue() {
    static platform::OperationQueue queue(QStringLiteral("cover blur"), 1);
    return queue;
}

constexpr int kPhotoFadeMs = 650;
constexpr int kCoverFadeMs = 500;

// The overlay the table shows as its header: it reserves the cover's height, tells the cover where the
// table has scrolled to, and passes clicks on the capture button and the photo through to the cover.
class CoverTouchView : public QWidget {
public:
    explicit CoverTouchView(KVCoverPhotoTitle* cover) : cover_(cover) {
        setAttribute(Qt::WA_TranslucentBackground);
        setFixedHeight(cover->fullHeight());
        setObjectName(QStringLiteral("coverTouchView"));
    }

protected:
    bool event(QEvent* event) override {
        if (event->type() == QEvent::ParentChange) {
            follow();
        }
        return QWidget::event(event);
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (!cover_) {
            return;
        }
        const QPoint at = cover_->mapFromGlobal(event->globalPosition().toPoint());
        if (cover_->canCapture() &&
            cover_->captureButton()->geometry().translated(cover_->photoImageView()->pos()).contains(at)) {
            Q_EMIT cover_->captureTapped();
        } else if (!cover_->photo().isNull() && cover_->photoImageView()->geometry().contains(at)) {
            Q_EMIT cover_->photoClicked();
        }
    }

private:
    // The table this overlay heads: its scrolling moves the cover from now on, and no longer that of the
    // table it left.
    void follow() {
        platform::ui::TableView* table = nullptr;
        for (QWidget* w = parentWidget(); w && !table; w = w->parentWidget()) {
            table = qobject_cast<platform::ui::TableView*>(w);
        }
        if (table == table_) {
            return;
        }
        QObject::disconnect(scrolled_);
        table_ = table;
        if (!table || !cover_) {
            return;
        }
        QPointer<KVCoverPhotoTitle> cover = cover_;
        scrolled_ = QObject::connect(table, &platform::ui::TableView::contentOffsetChanged, cover,
                                     [cover](QPoint offset) { cover->layoutWithContentOffset(offset.y()); });
        cover_->layoutWithContentOffset(table->contentOffset().y());
    }

    QPointer<KVCoverPhotoTitle> cover_;
    QPointer<platform::ui::TableView> table_;
    QMetaObject::Connection scrolled_;
};

} // namespace

QString zodiacSign(int month, int day) {
    const int n = month * 100 + day;
    for (const SignRange& range : kSigns) {
        if (n >= range.from && n <= range.to) {
            return uikit::loc(QString::fromLatin1(range.key));
        }
    }
    return {};
}

int ageInYears(const QDate& birth, const QDate& today) {
    int years = today.year() - birth.year();
    if (today.month() < birth.month() || (today.month() == birth.month() && today.day() < birth.day())) {
        --years;
    }
    return qMax(0, years);
}

QString yearsWord(int age) {
    return uikit::Utils::stringFormatOfNumber(
        age, uikit::loc(QStringLiteral("years_zero")), uikit::loc(QStringLiteral("years_one")),
        uikit::loc(QStringLiteral("years_few")), uikit::loc(QStringLiteral("years_many")));
}

std::optional<QDate> parseBirthDate(const QString& text) {
    // A calendar date, read without any time zone, so no place shows the day before.
    const QDate date = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
    if (!date.isValid()) {
        return std::nullopt;
    }
    return date;
}

// ---- Photo ------------------------------------------------------------------------------------------------

KVCoverPhotoView::KVCoverPhotoView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    setCursor(Qt::PointingHandCursor);
}

void KVCoverPhotoView::setImage(const QImage& image) {
    if (image.cacheKey() == image_.cacheKey()) {
        return;
    }
    image_ = image;
    update();
}

void KVCoverPhotoView::paintEvent(QPaintEvent*) {
    if (image_.isNull()) {
        return;
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(rect(), 7, 7);
    p.setClipPath(clip);
    p.drawImage(rect(), image_);
}

void KVCoverPhotoView::mouseReleaseEvent(QMouseEvent* event) {
    if (rect().contains(event->position().toPoint()) && !image_.isNull()) {
        Q_EMIT clicked();
    }
}

// ---- Cover ------------------------------------------------------------------------------------------------

KVCoverPhotoTitle::KVCoverPhotoTitle(QWidget* parent)
    : QWidget(parent), photoView_(new KVCoverPhotoView(this)), capture_(new QPushButton(photoView_)),
      name_(nameLineLabel(this)), surname_(nameLineLabel(this)), city_(textLabel(this, 15, false)),
      age_(textLabel(this, 15, false)), zodiac_(textLabel(this, 15, false)) {
    setObjectName(QStringLiteral("coverPhotoTitle"));
    resize(parent ? parent->width() : 320, kHeight);
    photoView_->setObjectName(QStringLiteral("coverPhoto"));
    photoView_->hide();
    capture_->setObjectName(QStringLiteral("coverCapture"));
    capture_->setAccessibleName(uikit::loc(QStringLiteral("Set photo")));
    capture_->setStyleSheet(QStringLiteral("background: rgba(128,128,128,204); border-radius: 4px;"));
    capture_->hide();
    connect(capture_, &QPushButton::clicked, this, &KVCoverPhotoTitle::captureTapped);
    connect(photoView_, &KVCoverPhotoView::clicked, this, &KVCoverPhotoTitle::photoClicked);
    name_->setObjectName(QStringLiteral("coverName"));
    surname_->setObjectName(QStringLiteral("coverSurname"));
    city_->setObjectName(QStringLiteral("coverCity"));
    city_->hide();
    age_->setObjectName(QStringLiteral("coverAge"));
    zodiac_->setObjectName(QStringLiteral("coverZodiac"));
}

QImage KVCoverPhotoTitle::photo() const {
    return photoView_->image();
}

QImage KVCoverPhotoTitle::genBlurredFitImage(const QImage& photo, int width) {
    if (photo.isNull() || photo.width() <= 0 || width <= 0) {
        return {};
    }
    const double s = double(width) / photo.width();
    return uikit::stackBlurred(uikit::scaledImage(photo, s), std::max(1, int(std::floor(s))));
}

double KVCoverPhotoTitle::photoOpacity() const {
    const auto* effect = qobject_cast<QGraphicsOpacityEffect*>(photoView_->graphicsEffect());
    return photoView_->isHidden() ? 0.0 : effect ? effect->opacity() : 1.0;
}

void KVCoverPhotoTitle::setPhoto(const QImage& photo) {
    if (photo.isNull() && photoView_->image().isNull()) {
        return;
    }
    const bool shown = !photoView_->isHidden();
    photoView_->setImage(photo);
    if (photo.isNull()) {
        photoView_->hide();
        ++coverGeneration_;
        cover_ = QImage();
        coverOpacity_ = 0;
        relayout();
        return;
    }
    relayout();
    if (shown) {
        updateCoverAnimated(false);
        return;
    }
    photoView_->show();
    if (!animatedFade_) {
        relayout();
        updateCoverAnimated(isVisible());
        return;
    }
    auto* effect = new QGraphicsOpacityEffect(photoView_);
    effect->setOpacity(0);
    photoView_->setGraphicsEffect(effect);
    relayout();
    auto* fade = new QPropertyAnimation(effect, "opacity", this);
    fade->setDuration(kPhotoFadeMs);
    fade->setEndValue(1.0);
    connect(fade, &QPropertyAnimation::valueChanged, this, [this] { relayout(); });
    QPointer<QGraphicsOpacityEffect> guard(effect);
    connect(fade, &QPropertyAnimation::finished, this, [this, guard] {
        if (guard && photoView_->graphicsEffect() == guard) {
            photoView_->setGraphicsEffect(nullptr); // at rest the photo draws as it is
        }
        updateCoverAnimated(isVisible());
    });
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void KVCoverPhotoTitle::updateCoverAnimated(bool animated) {
    const quint64 generation = ++coverGeneration_;
    const QImage photo = photoView_->image();
    const int w = width();
    if (!animated) {
        cover_ = genBlurredFitImage(photo, w);
        coverOpacity_ = cover_.isNull() ? 0 : 1;
        update();
        return;
    }
    ++blursRunning_;
    QPointer<KVCoverPhotoTitle> self(this);
    coverQueue().add([self, photo, w, generation] {
        QImage made = genBlurredFitImage(photo, w);
        platform::runOnMainQueue([self, made = std::move(made), generation] {
            if (!self) {
                return;
            }
            --self->blursRunning_;
            if (generation != self->coverGeneration_) {
                return; // a newer picture or width came meanwhile
            }
            self->cover_ = made;
            self->update();
            auto* fade = new QVariantAnimation(self);
            fade->setDuration(kCoverFadeMs);
            fade->setStartValue(self->coverOpacity_);
            fade->setEndValue(1.0);
            KVCoverPhotoTitle* title = self;
            connect(fade, &QVariantAnimation::valueChanged, title, [title](const QVariant& v) {
                title->coverOpacity_ = v.toDouble();
                title->update();
            });
            fade->start(QAbstractAnimation::DeleteWhenStopped);
        });
    });
}

void KVCoverPhotoTitle::setCanCapture(bool can) {
    canCapture_ = can;
    capture_->setVisible(can);
}

void KVCoverPhotoTitle::setName(const QString& fullName, const QString& city) {
    if (!fullName.isEmpty()) {
        const QStringList words = fullName.split(u' ', Qt::SkipEmptyParts);
        name_->setText(words.value(0));
        surname_->setText(words.value(1));
    }
    if (!city.isEmpty()) {
        city_->setText(city);
    }
    city_->setVisible(!city_->text().isEmpty());
    relayout();
}

void KVCoverPhotoTitle::setName(const QString& fullName, const QString& city, const QDate& birthDate) {
    setName(fullName, city);
    if (!birthDate.isValid()) {
        return;
    }
    const int age = ageInYears(birthDate, QDate::currentDate());
    age_->setText(QStringLiteral("%1 %2, %3")
                      .arg(age)
                      .arg(yearsWord(age), zodiacSign(birthDate.month(), birthDate.day())));
    splitAgeAndZodiacIfNeeded();
    relayout();
}

void KVCoverPhotoTitle::setName(const QString& fullName, const QString& city, const QString& birthDateText) {
    setName(fullName, city, parseBirthDate(birthDateText).value_or(QDate()));
}

void KVCoverPhotoTitle::setName(const QString& fullName, const QString& city, const QString& age,
                                const QString& zodiac) {
    setName(fullName, city);
    if (!age.isEmpty() && !zodiac.isEmpty()) {
        age_->setText(age + QStringLiteral(", ") + zodiac);
    } else if (!age.isEmpty() || !zodiac.isEmpty()) {
        age_->setText(age.isEmpty() ? zodiac : age);
    } else {
        return;
    }
    splitAgeAndZodiacIfNeeded();
    relayout();
}

void KVCoverPhotoTitle::splitAgeAndZodiacIfNeeded() {
    // After a split the age keeps the comma that joined the two: it is not said twice when they join again.
    QString text = age_->text();
    if (!zodiac_->text().isEmpty()) {
        if (text.endsWith(u',')) {
            text.chop(1);
        }
        text += QStringLiteral(", ") + zodiac_->text();
    }
    const qsizetype comma = text.indexOf(u',');
    if (comma < 0) {
        return;
    }
    const int needed = 165 + QFontMetrics(age_->font()).horizontalAdvance(text);
    if (needed > width() - 10) {
        age_->setText(text.left(comma + 1));
        zodiac_->setText(text.mid(comma + 2));
    } else {
        age_->setText(text);
        zodiac_->clear();
    }
}

void KVCoverPhotoTitle::layoutWithContentOffset(int y) {
    contentOffset_ = y;
    if (table_) {
        followTable();
    } else {
        move(x(), y >= 0 ? -y : 0);
    }
    relayout();
}

void KVCoverPhotoTitle::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (event->oldSize().width() != width() && !photoView_->image().isNull()) {
        updateCoverAnimated(isVisible());
    }
    splitAgeAndZodiacIfNeeded();
    relayout();
}

void KVCoverPhotoTitle::relayout() {
    const int w = width();
    const int y = contentOffset_;
    const int d = y < 0 ? -5 - y : -5;
    const int screenHeight = screen() ? screen()->size().height() : 800;
    const double pull = y < 0 ? double(-y) / screenHeight : 0;
    coverTop_ = int(-35 * (1 - pull));
    // A photo that fades in also comes 10 down as it does.
    const int e = photoView_->image().isNull() ? 0 : qRound(10 * photoOpacity());
    photoView_->setGeometry(10, d + e, 130, 130);
    capture_->setGeometry(0, 100, 30, 30);
    const int x = 165;
    const int column = qMax(0, w - 175);
    const int nameHeight = QFontMetrics(name_->font()).height();
    name_->setGeometry(x, d + 20, column, nameHeight);
    surname_->setGeometry(x, name_->geometry().bottom() + 1, column,
                          surname_->text().isEmpty() ? 0 : nameHeight);
    const int lineHeight = QFontMetrics(city_->font()).height();
    city_->setGeometry(x, surname_->geometry().bottom() + 11, column, lineHeight);
    age_->setGeometry(x, city_->y() + int(1.2 * lineHeight), qMax(0, w - x), lineHeight);
    zodiac_->setGeometry(x, age_->geometry().bottom() + 1, qMax(0, w - x), lineHeight);
    update();
}

void KVCoverPhotoTitle::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const int d = contentOffset_ < 0 ? -5 - contentOffset_ : -5;
    const QRect clip(0, 0, width(), d + kOriginalHeight + 10);
    p.setClipRect(clip);
    // Until the blurred picture has faded in, the plain cover shows through.
    if (coverOpacity_ < 1.0) {
        QLinearGradient g(0, 0, 0, clip.height());
        g.setColorAt(0, QColor(0x3B, 0x6F, 0xA2));
        g.setColorAt(1, QColor(0x22, 0x4C, 0x78));
        p.fillRect(clip, g);
    }
    if (!cover_.isNull() && coverOpacity_ > 0) {
        p.setOpacity(coverOpacity_);
        const int height = cover_.width() > 0 ? width() * cover_.height() / cover_.width() : 0;
        p.drawImage(QRect(0, coverTop_, width(), height), cover_);
        p.fillRect(clip, QColor(0, 0, 0, 102));
        p.setOpacity(1.0);
    }
}

QWidget* KVCoverPhotoTitle::tableHeaderView() {
    return new CoverTouchView(this);
}

bool KVCoverPhotoTitle::eventFilter(QObject* watched, QEvent* event) {
    // Only a move or resize is looked at: the table's other events include those of its own end, when it
    // is no table any more and must not be treated as one.
    if ((event->type() == QEvent::Resize || event->type() == QEvent::Move) && table_ &&
        (watched == table_ || watched == table_->viewport())) {
        followTable();
    }
    return QWidget::eventFilter(watched, event);
}

void KVCoverPhotoTitle::followTable() {
    if (!table_) {
        return;
    }
    // Over the rows' part of the table: its scroll bar stays in sight.
    const QRect rows(table_->viewport()->mapTo(parentWidget(), QPoint()), table_->viewport()->size());
    setGeometry(rows.x(), rows.y() + (contentOffset_ >= 0 ? -contentOffset_ : 0), rows.width(), kHeight);
    raise();
}

void KVCoverPhotoTitle::wheelEvent(QWheelEvent* event) {
    // The cover scrolls its table, as the table's own header would.
    if (table_) {
        QCoreApplication::sendEvent(table_->viewport(), event);
        return;
    }
    QWidget::wheelEvent(event);
}

void KVCoverPhotoTitle::placeOver(platform::ui::TableView* table) {
    if (!table || !table->parentWidget()) {
        return;
    }
    table_ = table;
    setParent(table->parentWidget());
    setMinimumHeight(0);
    setMaximumHeight(QWIDGETSIZE_MAX);
    table->installEventFilter(this);
    table->viewport()->installEventFilter(this);
    table->setTableHeaderWidget(tableHeaderView());
    followTable();
    show();
}

} // namespace profiles
