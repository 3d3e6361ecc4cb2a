// The cover of the profile screens: a blurred, darkened enlargement of the person's photo across the
// width, the photo in a rounded frame at the left, and beside it the first name, the surname, the city
// and a line with the age and the zodiac sign. It stands over the top of the screen's table, whose header
// (a transparent overlay of the cover's height) keeps its room and reports the scrolling, so the cover
// scrolls with the table and stretches with a parallax when the table is pulled down. Main thread.
#pragma once

#include <QDate>
#include <QImage>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QPushButton;

namespace platform::ui {
class TableView;
}

namespace profiles {

// The sign of a day of the year, localised. 20 February, which lies between the ranges of Aquarius
// (to the 19th) and Pisces (from the 21st), is Pisces.
QString zodiacSign(int month, int day);
// Whole years from `birth` to `today`.
int ageInYears(const QDate& birth, const QDate& today);
// "21 год", "22 года", "25 лет": the number and its Russian form.
QString yearsWord(int age);
// A text birth date "yyyy-MM-dd" as a calendar date; nullopt when it is not a valid date.
std::optional<QDate> parseBirthDate(const QString& text);

class KVCoverPhotoView : public QWidget {
    Q_OBJECT
public:
    explicit KVCoverPhotoView(QWidget* parent = nullptr);
    QImage image() const { return image_; }
    void setImage(const QImage& image);

Q_SIGNALS:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QImage image_;
};

class KVCoverPhotoTitle : public QWidget {
    Q_OBJECT
public:
    static constexpr int kOriginalHeight = 130;
    static constexpr int kHeight = 150;

    explicit KVCoverPhotoTitle(QWidget* parent = nullptr);

    int originalHeight() const { return kOriginalHeight; }
    int fullHeight() const { return kOriginalHeight + 10; }

    // A photo first set fades in over 0.65 s when `animatedFade` is on; then the blurred cover is made off
    // the main thread while the title is on screen and fades in over 0.5 s. The same photo again, or a
    // new one over a shown one, rebuilds the cover at once.
    void setPhoto(const QImage& photo);
    QImage photo() const;
    bool hasCover() const { return !cover_.isNull(); }
    bool animatedFade() const { return animatedFade_; }
    void setAnimatedFade(bool fade) { animatedFade_ = fade; }
    // The cover for a photo at a width: the photo scaled to the width, stack-blurred by the scale's whole
    // part (at least 1).
    static QImage genBlurredFitImage(const QImage& photo, int width);
    void updateCoverAnimated(bool animated);
    double coverOpacity() const { return coverOpacity_; }
    double photoOpacity() const;
    // Blurs under way off the main thread (tests).
    int blursRunning() const { return blursRunning_; }
    // The title lies in `table`'s parent over the top of the table, whose header becomes the overlay that
    // reserves the cover's room: the cover then follows the table's place, size and scrolling, and the
    // wheel over it scrolls the table.
    void placeOver(platform::ui::TableView* table);
    void setName(const QString& fullName, const QString& city);
    void setName(const QString& fullName, const QString& city, const QDate& birthDate);
    void setName(const QString& fullName, const QString& city, const QString& birthDateText);
    void setName(const QString& fullName, const QString& city, const QString& age, const QString& zodiac);
    // The table's vertical scroll position (negative while pulled down).
    void layoutWithContentOffset(int y);
    void splitAgeAndZodiacIfNeeded();

    bool canCapture() const { return canCapture_; }
    void setCanCapture(bool can);

    // A new transparent overlay for the table's header: it reserves the cover's height and passes
    // clicks on the photo and the capture button through.
    QWidget* tableHeaderView();

    QLabel* nameLabel() const { return name_; }
    QLabel* surnameLabel() const { return surname_; }
    QLabel* cityLabel() const { return city_; }
    QLabel* ageLabel() const { return age_; }
    QLabel* zodiacLabel() const { return zodiac_; }
    KVCoverPhotoView* photoImageView() const { return photoView_; }
    QPushButton* captureButton() const { return capture_; }
    int coverImageTop() const { return coverTop_; }

Q_SIGNALS:
    void captureTapped();
    void photoClicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void relayout();
    void followTable();

    QImage cover_;
    double coverOpacity_ = 0;
    quint64 coverGeneration_ = 0;
    int blursRunning_ = 0;
    bool animatedFade_ = false;
    QPointer<platform::ui::TableView> table_;
    KVCoverPhotoView* photoView_;
    QPushButton* capture_;
    QLabel* name_;
    QLabel* surname_;
    QLabel* city_;
    QLabel* age_;
    QLabel* zodiac_;
    int contentOffset_ = 0;
    int coverTop_ = -35;
    bool canCapture_ = false;
};

} // namespace profiles
