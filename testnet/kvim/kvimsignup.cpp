// The loopback mailbox sign-up service: the form's identifiers in XML "param" elements, a captcha
// picture of four digits, and the registration, which reads its form from the query in windows-1251
// (a "+" is a blank, as forms encode it) and creates the KVIM account, or refuses with the service's
// status: 101 for a taken login, 4004 with a new picture for a wrong captcha, or whatever status a test
// asks for.
#include "testnet/avatars/png.h"
#include "testnet/kvim/kvimserver.h"
#include "testnet/kvim/kvimstate.h"

#include <QRandomGenerator>

namespace testnet::kvim {

namespace {

// Seven segments a digit: top, top right, bottom right, bottom, bottom left, top left, middle.
constexpr unsigned char kSegments[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};

// Draws digit i at x = 14 + 30 * i, so four digits start at 14, 44, 74 and 104 and the last ends
// at 122, inside the 140 pixel width. A longer string would be clipped at the right edge.
QByteArray digitsPicture(const QString& digits) {
    const int width = 140, height = 50;
    QByteArray rgb(width * height * 3, char(0xF4));
    // Clips at the right and bottom edges only, so x0 and y0 must not be negative.
    auto fill = [&](int x0, int y0, int w, int h) {
        for (int y = y0; y < y0 + h && y < height; ++y)
            for (int x = x0; x < x0 + w && x < width; ++x) {
                char* p = rgb.data() + (y * width + x) * 3;
                p[0] = char(0x2A);
                p[1] = char(0x4A);
                p[2] = char(0x7A);
            }
    };
    for (int i = 0; i < digits.size(); ++i) {
        const int d = digits.at(i).digitValue();
        // A character that is no digit leaves its 30 pixel cell blank, as the position depends on
        // i alone.
        if (d < 0)
            continue;
        const int x = 14 + i * 30, y = 8, w = 18, h = 34, t = 4;
        // Bit 0 is the top bar and bit 6 the middle one, in the order listed at the table. For
        // "1", 0x06 sets bits 1 and 2, which gives the two right-hand bars and nothing else.
        const unsigned char s = kSegments[d];
        if (s & 0x01)
            fill(x, y, w, t);
        if (s & 0x02)
            fill(x + w - t, y, t, h / 2);
        if (s & 0x04)
            fill(x + w - t, y + h / 2, t, h / 2);
        if (s & 0x08)
            fill(x, y + h - t, w, t);
        if (s & 0x10)
            fill(x, y + h / 2, t, h / 2);
        if (s & 0x20)
            fill(x, y, t, h / 2);
        if (s & 0x40)
            fill(x, y + h / 2 - t / 2, w, t);
    }
    return avatars::rgbPng(width, height, rgb);
}

// Windows-1251 as forms send it: ASCII, the Cyrillic letters and Ёё; other bytes are refused.
bool decodeCp1251(const QByteArray& bytes, QString* out) {
    out->clear();
    for (const char ch : bytes) {
        // Plain char may be signed; without the cast, bytes from 0x80 up could compare as negative
        // and pass for ASCII.
        const auto b = static_cast<unsigned char>(ch);
        if (b < 0x80)
            out->append(QChar(b));
        else if (b >= 0xC0)
            out->append(QChar(char16_t(0x0410 + (b - 0xC0))));
        else if (b == 0xA8)
            out->append(QChar(char16_t(0x0401)));
        else if (b == 0xB8)
            out->append(QChar(char16_t(0x0451)));
        else
            return false;
    }
    return true;
}

// Splits on "&" and the first "=" before decoding, so escaped separators stay part of a value. A
// part without "=" gets an empty value, and a repeated key keeps its last value. After a failed
// decode the text read so far is still inserted; only *ok tells the caller.
QHash<QString, QString> formOf(const QByteArray& query, bool* ok) {
    QHash<QString, QString> form;
    *ok = true;
    for (const QByteArray& part : query.split('&')) {
        if (part.isEmpty())
            continue;
        const qsizetype eq = part.indexOf('=');
        QByteArray key = eq < 0 ? part : part.left(eq);
        QByteArray value = eq < 0 ? QByteArray() : part.mid(eq + 1);
        // Must come before percent decoding, or an escaped plus would turn into a blank: "a%2Bb+c"
        // has to give "a+b c".
        key.replace('+', ' ');
        value.replace('+', ' ');
        QString k, v;
        if (!decodeCp1251(QByteArray::fromPercentEncoding(key), &k) ||
            !decodeCp1251(QByteArray::fromPercentEncoding(value), &v))
            *ok = false;
        form.insert(k, v);
    }
    return form;
}

QByteArray params(const QList<QPair<QString, QString>>& pairs) {
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Response>\n";
    for (const auto& [name, value] : pairs)
        xml += "  <param name=\"" + name.toUtf8() + "\" value=\"" + value.toUtf8() + "\"/>\n";
    return xml + "</Response>\n";
}

} // namespace

// The threshold is warning, so the info lines below appear only when a logging rule enables them.
Q_LOGGING_CATEGORY(kvimJournal, "testnet.kvim.journal", QtWarningMsg)

void KvimServer::newCaptcha() {
    captchaId_ = QStringLiteral("img%1").arg(++signups_);
    // The upper bound is exclusive, so the answer is 1000 to 9999: always four digits, with no
    // leading zero to lose.
    captchaAnswer_ = QString::number(QRandomGenerator::global()->bounded(1000, 10000));
    qCInfo(kvimJournal).noquote() << "captcha" << captchaId_ << captchaAnswer_;
}

// Returns false when the request is not one of the three sign-up paths or not a GET, leaving the
// response untouched. True means answered, which includes the 404 and the refusals.
bool KvimServer::handleSignup(const http::Request& request, http::Response& response) {
    if (request.method != "GET")
        return false;
    if (request.path == QLatin1String("/cgi-bin/signup")) {
        // Taken before newCaptcha() raises the counter, so a first visit pairs "form1" with
        // "img1".
        formId_ = QStringLiteral("form%1").arg(signups_ + 1);
        newCaptcha();
        response.contentType = "text/xml; charset=utf-8";
        response.body =
            params({{QStringLiteral("ID"), formId_},
                    {QStringLiteral("security_image_id"), captchaId_},
                    {QStringLiteral("security_image_link"), QStringLiteral("captcha?id=") + captchaId_}});
        return true;
    }
    if (request.path == QLatin1String("/cgi-bin/captcha")) {
        // Only the latest picture can be fetched; each new captcha makes the previous id a 404.
        if (request.param(QStringLiteral("id")) != captchaId_) {
            response.status = 404;
            response.body = "Not found";
            return true;
        }
        response.contentType = "image/png";
        response.body = digitsPicture(captchaAnswer_);
        return true;
    }
    if (request.path != QLatin1String("/cgi-bin/reg"))
        return false;
    // Kept before any check, so tests can also read the query of a refused registration.
    lastRegistration_ = request.rawQuery;
    bool decoded = false;
    const QHash<QString, QString> form = formOf(request.rawQuery, &decoded);
    response.contentType = "text/xml; charset=utf-8";
    // Without a new picture the captcha id and answer stay valid, so the client can resend them
    // with the form id given here. After "form1" and "img1", a 101 gives "form2" with "img1",
    // while a 4004 gives "form3" with "img2", because newCaptcha() has raised the counter first.
    auto refuse = [&](int status, bool newPicture) {
        qCInfo(kvimJournal).noquote() << "refused registration" << status;
        if (newPicture)
            newCaptcha();
        formId_ = QStringLiteral("form%1").arg(signups_ + 1);
        response.body =
            params({{QStringLiteral("status"), QString::number(status)},
                    {QStringLiteral("ID"), formId_},
                    {QStringLiteral("security_image_id"), captchaId_},
                    {QStringLiteral("security_image_link"), QStringLiteral("captcha?id=") + captchaId_}});
    };
    // Lower-cased so that logins differing only in case count as the same account.
    const QString login = (form.value(QStringLiteral("Username")) + QLatin1Char('@') +
                           form.value(QStringLiteral("RegistrationDomain")))
                              .toLower();
    // The first failing check decides the status. A status set by a test overrides everything,
    // even an undecodable form, and stays in force until it is set back to 0.
    if (refusal_ != 0) {
        refuse(refusal_, refusal_ == 4004);
    } else if (!decoded || form.value(QStringLiteral("ID")) != formId_ ||
               form.value(QStringLiteral("zevazaduzad")) != QLatin1String("1")) {
        refuse(78, false);
    } else if (form.value(QStringLiteral("security_image_id")) != captchaId_ ||
               form.value(QStringLiteral("security_image_answer")) != captchaAnswer_) {
        refuse(4004, true);
    } else if (form.value(QStringLiteral("RegistrationDomain")) != QLatin1String(kDomain)) {
        refuse(573, false);
    } else if (form.value(QStringLiteral("Username")).size() < 4 || accounts_.count(login)) {
        refuse(101, false);
    } else if (form.value(QStringLiteral("Password")) != form.value(QStringLiteral("Password_Verify"))) {
        refuse(150, false);
    } else {
        addAccount(login, form.value(QStringLiteral("Password")), form.value(QStringLiteral("FirstName")));
        // The account must have been added by now, as at() throws for a missing key.
        Account& account = *accounts_.at(login);
        account.firstName = form.value(QStringLiteral("FirstName"));
        account.lastName = form.value(QStringLiteral("LastName"));
        // A missing or non-numeric value becomes 0.
        account.sex = form.value(QStringLiteral("Sex")).toInt();
        qCInfo(kvimJournal).noquote() << "registered" << login;
        response.body = params({{QStringLiteral("status"), QStringLiteral("0")}});
    }
    return true;
}

} // namespace testnet::kvim
