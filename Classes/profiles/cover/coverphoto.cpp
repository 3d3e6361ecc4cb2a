#include "Classes/profiles/cover/coverphoto.h"

#include "Classes/uikit/strings/localization.h"
#include "Classes/uikit/utils/utils.h"

#include <QFontMetrics>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>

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

QImage blurred(const QImage& photo, int width) {
    if (photo.isNull() || width <= 0) {
        return {};
    }
    // Shrinking hard and growing back smoothly gives a soft, cheap blur.
    const QImage tiny = photo.scaledToWidth(qMax(4, width / 24), Qt::SmoothTransformation);
    return tiny.scaledToWidth(width, Qt::SmoothTransformation);
}

// The overlay the table shows as its header.
class CoverTouchView : public QWidget {
public:
    explicit CoverTouchView(KVCoverPhotoTitle* cover) : cover_(cover) {
        setAttribute(Qt::WA_TranslucentBackground);
        setFixedHeight(cover->fullHeight());
        setObjectName(QStringLiteral("coverTouchView"));
    }

protected:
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
    QPointer<KVCoverPhotoTitle> cover_;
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
      name_(textLabel(this, 22, true)), surname_(textLabel(this, 22, true)),
      city_(textLabel(this, 15, false)), age_(textLabel(this, 15, false)),
      zodiac_(textLabel(this, 15, false)) {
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

void KVCoverPhotoTitle::setPhoto(const QImage& photo) {
    if (photo.isNull() && photoView_->image().isNull()) {
        return;
    }
    photoView_->setImage(photo);
    photoView_->setVisible(!photo.isNull());
    updateCover();
    relayout();
}

void KVCoverPhotoTitle::updateCover() {
    cover_ = blurred(photoView_->image(), width());
    update();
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
    move(x(), y >= 0 ? -y : 0);
    relayout();
}

void KVCoverPhotoTitle::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    updateCover();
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
    const int e = photoView_->isVisible() ? 10 : 0;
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
    if (!cover_.isNull()) {
        const int height = cover_.width() > 0 ? width() * cover_.height() / cover_.width() : 0;
        p.drawImage(QRect(0, coverTop_, width(), height), cover_);
        p.fillRect(clip, QColor(0, 0, 0, 102));
    } else {
        QLinearGradient g(0, 0, 0, clip.height());
        g.setColorAt(0, QColor(0x3B, 0x6F, 0xA2));
        g.setColorAt(1, QColor(0x22, 0x4C, 0x78));
        p.fillRect(clip, g);
    }
}

QWidget* KVCoverPhotoTitle::tableHeaderView() {
    return new CoverTouchView(this);
}

} // namespace profiles
