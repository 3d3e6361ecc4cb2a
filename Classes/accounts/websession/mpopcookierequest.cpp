#include "Classes/accounts/websession/mpopcookierequest.h"

#include "Classes/accounts/websession/cipher.h"
#include "platform/foundation/config.h"
#include "platform/foundation/userdefaults.h"
#include "platform/ui/webview.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>
#include <QTimer>

namespace accounts {

namespace {

const QString kSection = QStringLiteral("websession");
const QString kCookieName = QStringLiteral("mpop");
// The token service's built-in key, kept as the configuration's default: the service expects it.
const QString kDefaultLoginKey = QStringLiteral("FishTank?");

QString encoded(const QString& value) {
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

QString firstLanguage() {
    const QStringList languages =
        platform::UserDefaults::standard().value(QStringLiteral("AppleLanguages")).toStringList();
    return languages.isEmpty() ? QStringLiteral("ru") : languages.first();
}

QString md5Hex(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

} // namespace

MPopCookieRequest::MPopCookieRequest() : network_(new QNetworkAccessManager(this)) {
    // Cookies are read from each answer; none is kept between requests.
    network_->setCookieJar(nullptr);
}

MPopCookieRequest::~MPopCookieRequest() {
    dropReply();
}

std::unique_ptr<MPopCookieRequest> MPopCookieRequest::withSessionKey(const QString& sessionKey,
                                                                     const QString& uid) {
    std::unique_ptr<MPopCookieRequest> r(new MPopCookieRequest);
    r->sessionKey_ = sessionKey;
    r->uid_ = uid;
    return r;
}

std::unique_ptr<MPopCookieRequest> MPopCookieRequest::withLogin(const QString& login,
                                                                const QString& password) {
    std::unique_ptr<MPopCookieRequest> r(new MPopCookieRequest);
    r->login_ = login.toLower();
    r->password_ = password.toLower();
    return r;
}

QUrl MPopCookieRequest::sessionServiceUrl() {
    return platform::Config::instance().url(kSection, QStringLiteral("auth"),
                                            QUrl(QStringLiteral("https://swa.korvel.invalid")));
}

QUrl MPopCookieRequest::tokenServiceUrl() {
    return platform::Config::instance().url(kSection, QStringLiteral("token"),
                                            QUrl(QStringLiteral("https://token.korvel.invalid")));
}

QUrl MPopCookieRequest::tokenAuthUrl() {
    QUrl fallback = tokenServiceUrl();
    fallback.setPort(2041);
    return platform::Config::instance().url(kSection, QStringLiteral("tokenauth"), fallback);
}

QString MPopCookieRequest::defaultPage() {
    return platform::Config::instance().string(kSection, QStringLiteral("portal"),
                                               QStringLiteral("https://m.korvel.invalid/"));
}

QUrl MPopCookieRequest::webMailUrl() {
    return platform::Config::instance().url(kSection, QStringLiteral("mail"),
                                            QUrl(QStringLiteral("https://e.korvel.invalid")));
}

QString MPopCookieRequest::MPOPCookieRequestURLForUid(const QString& uid, const QString& sessionKey,
                                                      const QString& page, bool isSimple) {
    QString base = sessionServiceUrl().toString();
    while (base.endsWith(u'/')) {
        base.chop(1);
    }
    QString link = base + QStringLiteral("/cgi-bin/auth?Login=") + encoded(uid) + QStringLiteral("&tivra=") +
                   encoded(sessionKey) + QStringLiteral("&Page=") + encoded(page);
    link += QStringLiteral("&ver=") +
            encoded(platform::UserDefaults::standard().value(QStringLiteral("kAppShortVersion")).toString());
    link += QStringLiteral("&tivralang=") + encoded(firstLanguage());
    if (isSimple) {
        link += QStringLiteral("&simple=1");
    }
    return link;
}

QString MPopCookieRequest::MPOPCookieRequestURLForUid(const QString& uid, const QString& sessionKey,
                                                      bool isSimple) {
    return MPOPCookieRequestURLForUid(uid, sessionKey, defaultPage(), isSimple);
}

void MPopCookieRequest::removePreviousMPopCookieForURL(const QUrl& url) {
    if (!url.isValid()) {
        return;
    }
    platform::ui::WebView::deleteCookies(url, {kCookieName});
}

QString MPopCookieRequest::identityKey(const QString& login) {
    constexpr int kLength = 56;
    if (login.isEmpty()) {
        return {};
    }
    QString key;
    key.reserve(kLength);
    while (key.size() < kLength) {
        key += login;
    }
    return key.left(kLength);
}

QString MPopCookieRequest::secretKeyText(const QString& identity, const QString& password) {
    const QByteArray digest = QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Md5);
    const QString h1 = QString::fromLatin1(digest.left(8).toHex());
    const QString h2 = md5Hex((identity + h1).toUtf8());
    return md5Hex(h2.toUtf8());
}

void MPopCookieRequest::start() {
    {
        QMutexLocker guard(&lock_);
        if (running_) {
            return;
        }
        running_ = true;
    }
    if (!sessionKey_.isNull()) {
        runSessionRequest();
    } else {
        loginUser();
    }
}

void MPopCookieRequest::cancel() {
    QMutexLocker guard(&lock_);
    if (!running_) {
        return;
    }
    dropReply();
    running_ = false;
}

void MPopCookieRequest::dropReply() {
    if (reply_) {
        QNetworkReply* reply = reply_;
        reply_ = nullptr;
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
}

QNetworkReply* MPopCookieRequest::get(const QUrl& url, bool head, bool followRedirects) {
    dropReply();
    if (!url.isValid() || !platform::mayCarryCredentials(url)) {
        return nullptr;
    }
    QNetworkRequest request(url);
    // A redirect to another host would carry the key or the cookie away.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         followRedirects ? QNetworkRequest::SameOriginRedirectPolicy
                                         : QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(30000);
    reply_ = head ? network_->head(request) : network_->get(request);
    return reply_;
}

void MPopCookieRequest::notify(bool failed) {
    running_ = false;
    const Report& report = failed ? didFail_ : didFinish_;
    if (report) {
        report(this);
    }
}

bool MPopCookieRequest::findCookie(QNetworkReply* reply) {
    const auto cookies = reply->header(QNetworkRequest::SetCookieHeader).value<QList<QNetworkCookie>>();
    for (const QNetworkCookie& cookie : cookies) {
        if (QString::fromUtf8(cookie.name()).toLower() == kCookieName) {
            cookie_ = QString::fromUtf8(cookie.value());
            return true;
        }
    }
    return false;
}

void MPopCookieRequest::runSessionRequest() {
    const bool withPage = !userPage_.isEmpty();
    const QUrl url(withPage ? MPOPCookieRequestURLForUid(uid_, sessionKey_, userPage_, false)
                            : MPOPCookieRequestURLForUid(uid_, sessionKey_, true));
    QNetworkReply* reply = get(url, withPage, !withPage);
    if (!reply) {
        QTimer::singleShot(0, this, [this] { notify(true); });
        return;
    }
    connect(reply, &QNetworkReply::finished, this, [this, reply] { sessionFinished(reply); });
}

void MPopCookieRequest::sessionFinished(QNetworkReply* reply) {
    reply_ = nullptr;
    reply->deleteLater();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // A transport failure has no status at all.
    if (status != 200 && status != 302) {
        notify(true);
        return;
    }
    if (userPage_.isEmpty()) {
        const QByteArray body = reply->readAll().toLower();
        if (!body.contains("ok=1")) {
            notify(true);
            return;
        }
    }
    notify(!findCookie(reply));
}

void MPopCookieRequest::loginUser() {
    const std::unique_ptr<BlowfishCipher> cipher = BlowfishCipher::create(
        platform::Config::instance().string(kSection, QStringLiteral("loginkey"), kDefaultLoginKey).toUtf8());
    if (!cipher || login_.isEmpty()) {
        QTimer::singleShot(0, this, [this] { notify(true); });
        return;
    }
    const QString code = binaryToString(cipher->encryptPadded(login_.toUtf8()));
    QString base = tokenServiceUrl().toString();
    while (base.endsWith(u'/')) {
        base.chop(1);
    }
    QNetworkReply* reply =
        get(QUrl(base + QStringLiteral("/cgi-bin/bfish?mp=iOS&mmp=mail&ajax_call=1&login=") + code), false,
            false);
    if (!reply) {
        QTimer::singleShot(0, this, [this] { notify(true); });
        return;
    }
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        reply_ = nullptr;
        reply->deleteLater();
        const QByteArray body = reply->readAll();
        if (body.isEmpty()) {
            notify(true);
            return;
        }
        authorizeUser(body);
    });
}

void MPopCookieRequest::authorizeUser(const QByteArray& body) {
    const QStringList parts = QString::fromUtf8(body).split(u'&');
    if (parts.size() != 2) {
        notify(true);
        return;
    }
    for (const QString& part : parts) {
        if (part.compare(QLatin1String("Bad Request"), Qt::CaseInsensitive) == 0 ||
            part == QLatin1String("-1")) {
            notify(true);
            return;
        }
    }
    const std::unique_ptr<BlowfishCipher> idCipher = BlowfishCipher::create(identityKey(login_).toUtf8());
    if (!idCipher) {
        notify(true);
        return;
    }
    QByteArray idBytes = idCipher->decryptBlocks(stringToBinary(parts[0]));
    idBytes = idBytes.left(idBytes.indexOf('\0'));
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString identity = decoder.decode(idBytes);
    if (decoder.hasError()) {
        notify(true);
        return;
    }
    const std::unique_ptr<BlowfishCipher> secretCipher =
        BlowfishCipher::create(secretKeyText(identity, password_).toLatin1());
    if (!secretCipher) {
        notify(true);
        return;
    }
    QByteArray secret = secretCipher->decryptBlocks(stringToBinary(parts[1]));
    secret.chop(1); // the terminator decryptBlocks adds; the secret keeps any zero bytes of its own
    // An answer without a secret gives no key to encipher the password with.
    const std::unique_ptr<BlowfishCipher> passwordCipher = BlowfishCipher::create(secret);
    if (!passwordCipher) {
        notify(true);
        return;
    }
    const QString passwordCode = binaryToString(passwordCipher->encryptPadded(password_.toUtf8()));
    QUrl url = tokenAuthUrl();
    url.setPath(QStringLiteral("/cgi-bin/auth"));
    url.setQuery(QStringLiteral("mp=iOS&mmp=mail&ajax_call=1&simple=1&ver=03090000&Login=") +
                     encoded(login_) + QStringLiteral("&mob_json=1&lite=1&bfish=1&Password=") + passwordCode,
                 QUrl::StrictMode);
    QNetworkReply* reply = get(url, false, false);
    if (!reply) {
        notify(true);
        return;
    }
    connect(reply, &QNetworkReply::finished, this, [this, reply] { authFinished(reply); });
}

void MPopCookieRequest::authFinished(QNetworkReply* reply) {
    reply_ = nullptr;
    reply->deleteLater();
    const QJsonDocument doc = QJsonDocument::fromJson(reply->readAll());
    const QJsonArray answer = doc.array();
    if (!doc.isArray() || answer.size() < 2 || answer[0].toString() != QLatin1String("AjaxResponse") ||
        answer[1].toString() != QLatin1String("OK")) {
        notify(true);
        return;
    }
    notify(!findCookie(reply));
}

} // namespace accounts
