// What the feedback form sends, apart from the screen: the e-mail rule, the send rule, the message
// limits, the device line and the multipart body. The boundary never occurs in what it separates.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace shell::feedback {

inline const QString kFeedbackEmailKey = QStringLiteral("feedbackEmail");
inline const QByteArray kBoundary = "----------V2ymHFg03ehbqgZCaKO6jy";
constexpr int kMessageLimit = 2047;

bool isEmail(const QString& text);
// Send is allowed with an address, a message and a message that is not the placeholder.
bool canSend(const QString& email, const QString& message, const QString& placeholder);
// The message after a change: at most 2047 characters are kept of a text longer than 2048.
QString limitMessage(const QString& text);
// The first login that is an e-mail address, or empty.
QString firstEmailLogin(const QStringList& logins);
// "login, " for each login.
QString accountsLine(const QStringList& logins);

struct Form {
    QList<QPair<QString, QString>> fields;
    QByteArray jpeg; // empty: no picture
};
// The seven fields in a fixed order.
Form makeForm(const QString& screenResolution, const QString& message, const QString& email,
              const QString& deviceLine, bool withPicture);
// The body, and in `boundary` the boundary it uses: the usual one unless a value contains it.
QByteArray multipartBody(const Form& form, QByteArray* boundary);

// Where the form is posted: this path on the support host.
inline const QString kFeedbackPath = QStringLiteral("/zevazaduzad-support/all");
// The address of the form on the configured support host: a bare host goes over https, an origin keeps
// its scheme and port (any path it carries gives way to the form's). Invalid without a host.
QUrl postUrl(const QString& configured);

// "12,3 КБ"-style sizes of the chosen picture.
QString byteCountText(qint64 bytes);

} // namespace shell::feedback
