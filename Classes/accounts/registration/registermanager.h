// The client of the mailbox sign-up service: it fetches the sign-up form's identifiers and the captcha
// picture, sends the filled-in form, reads the service's XML answers and turns the service's status into
// a registration error code. Requests go over https, or plain http to a loopback host; the registration
// carries the password, so its address is never logged. Answers are capped in size, and an XML answer
// with a document type is refused. Main thread.
#pragma once

#include "Classes/uikit/images/networkimage.h"

#include <QByteArray>
#include <QDate>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace accounts {

class RegisterManager : public QObject {
    Q_OBJECT
public:
    enum State {
        Idle = 0,
        FormRequested = 1,
        CaptchaRequested = 4,
        CaptchaReceived = 5,
        Sent = 6,
        Answered = 7
    };
    // Error codes: 0 registered, 1 unknown (serviceStatus() tells which), 2 to 13 the service's known
    // refusals, 14 a text that the service's encoding cannot carry.
    enum ErrorCode {
        Success = 0,
        Unknown = 1,
        ServerError = 2,
        UserExists = 3,
        StorageError = 4,
        PasswordsNotMatch = 5,
        PasswordEmpty = 6,
        PasswordIsDigits = 7,
        PasswordIsName = 8,
        TooManyRegistrations = 9,
        BadIp = 10,
        BadDomain = 11,
        WrongCaptcha = 12,
        BadBirthday = 13,
        BadCharacters = 14,
    };
    static constexpr const char* kUserAgent = "mfgpmxkatjt";
    static constexpr int kTimeoutMs = 60000;
    static constexpr qint64 kMaxAnswerBytes = 64 * 1024;
    static constexpr qint64 kMaxPictureBytes = 512 * 1024;
    // The keys of the registration query, in the order the service reads them.
    static const QStringList& queryKeys();

    explicit RegisterManager(QObject* parent = nullptr);
    ~RegisterManager() override;

    State state() const { return state_; }
    void doStart();
    // Form values: "Username", "RegistrationDomain", "Password", "Password_Verify", "Password_Question",
    // "Password_Answer", "FirstName", "LastName", "Sex", "security_image_answer" (texts) and "BirthDate"
    // (a date, may be absent).
    void doRegister(const QVariantMap& values);
    // A new picture, when the service sent a link other than the one shown.
    bool repeateGetCaptha();
    void doCancel();

    QByteArray getImageData() const { return imageData_; }
    // The captcha decoded (off the main thread, before startComplete), and why the last one could not be.
    QImage captchaImage() const { return captchaImage_; }
    uikit::PictureRefusal captchaRefusal() const { return captchaRefusal_; }
    // What a captcha may be: a JPEG, PNG or GIF of at most a million pixels.
    static uikit::NetworkPictureLimits captchaLimits();
    int errorCode() const { return errorCode_; }
    // The service's own status of the last refusal (0 when it sent none).
    int serviceStatus() const { return serviceStatus_; }
    QString errorDescription() const;
    bool requestDidFail() const { return requestDidFail_; }
    bool captchaLinkUpdated() const { return captchaLinkUpdated_; }
    QString paramId() const { return paramId_; }
    QString securityImageId() const { return securityImageId_; }

    // The query of a registration (without the address), or nothing when a value has a character that
    // windows-1251 lacks.
    std::optional<QByteArray> regParamsFromDictionary(const QVariantMap& values) const;
    // One value in windows-1251, every byte but letters, digits and "-._~" percent-encoded.
    static std::optional<QByteArray> stringFromParam(const QString& value);
    // The service's status as an error code.
    static int errorCodeForStatus(int status);
    // The name/value pairs of the root's "param" children; empty for a body that is no XML or that
    // declares a document type.
    static QHash<QString, QString> parseXmlData(const QByteArray& body);

Q_SIGNALS:
    void startComplete(bool success);
    void registrationComplete(bool success, int errorCode);

private:
    void get(const QUrl& url, qint64 limit);
    void onFinished(QNetworkReply* reply);
    void onCaptcha(const QByteArray& body, const uikit::NetworkPicture& picture);
    void fail();
    // The picture's id and link of an answer; a new link is noted as such.
    void takeCaptcha(const QHash<QString, QString>& params);
    QUrl serviceUrl(const QString& key, const QString& path) const;
    QUrl captchaUrl() const;

    State state_ = Idle;
    QNetworkAccessManager* network_;
    QPointer<QNetworkReply> reply_;
    QString paramId_;
    QString securityImageId_;
    QString securityImageLink_;
    QString responseId_;
    bool captchaLinkUpdated_ = false;
    QByteArray imageData_;
    QImage captchaImage_;
    uikit::PictureRefusal captchaRefusal_ = uikit::PictureRefusal::None;
    int generation_ = 0;
    int errorCode_ = 0;
    int serviceStatus_ = 0;
    bool requestDidFail_ = false;
    bool told_ = false;
};

} // namespace accounts
