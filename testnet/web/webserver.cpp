#include "testnet/web/webserver.h"

namespace testnet::web {

namespace {

struct Page {
    const char* path;
    const char* section;
    const char* key;
    const char* title;
    const char* text;
};

// What each page says; the app opens them by the configuration's keys.
const Page kPages[] = {
    {"/apps", "profiles", "apps", "Приложения Корвел",
     "Тивра, почта и карты Корвел: все приложения для телефона и компьютера."},
    {"/agreement", "kvim", "agreement", "Пользовательское соглашение",
     "Регистрируя почтовый ящик, вы соглашаетесь с правилами пользования службами Корвел."},
    {"/passremind", "accounts", "passremind", "Восстановление пароля",
     "Укажите адрес почтового ящика, и мы пришлём ссылку для нового пароля."},
    {"/uvo/password", "accounts", "uvopassword", "Восстановление пароля UVO",
     "Укажите номер UVO или адрес почты, и мы пришлём ссылку для нового пароля."},
    {"/uvo/join", "accounts", "uvojoin", "Регистрация в UVO", "Новый номер UVO можно получить бесплатно."},
};

QByteArray page(const QString& title, const QString& text) {
    return QStringLiteral(
               "<!DOCTYPE html><html lang=\"ru\"><head><meta charset=\"utf-8\"><title>%1</title>"
               "<meta name=\"viewport\" content=\"width=device-width\"></head>"
               "<body style=\"font-family: sans-serif; margin: 16px\"><h1>%1</h1><p>%2</p></body></html>")
        .arg(title.toHtmlEscaped(), text.toHtmlEscaped())
        .toUtf8();
}

constexpr char kFeedbackPath[] = "/zevazaduzad-support/all";

} // namespace

WebServer::WebServer() {
    http_.setHandler([this](const http::Request& request, const http::Responder& responder) {
        handle(request, responder);
    });
}

bool WebServer::start(QString* error) {
    return http_.listen(error);
}

void WebServer::stop() {
    http_.close();
}

void WebServer::setFault(Fault fault) {
    Service::setFault(fault);
    http_.setFault(fault);
}

void WebServer::writeConfig(ConfigWriter& config) const {
    // The support host: the app posts the form to its own path there.
    config.set(QStringLiteral("app"), QStringLiteral("feedback"), http_.origin());
    for (const Page& p : kPages) {
        config.set(QString::fromLatin1(p.section), QString::fromLatin1(p.key),
                   http_.origin() + QString::fromLatin1(p.path));
    }
}

void WebServer::handle(const http::Request& request, const http::Responder& responder) {
    http::Response out;
    out.contentType = "text/html; charset=utf-8";
    if (request.path == QLatin1String(kFeedbackPath)) {
        if (request.method != "POST" || !request.header("content-type").startsWith("multipart/form-data")) {
            out.status = 400;
            out.body = page(QStringLiteral("Ошибка"), QStringLiteral("Отзыв отправляется формой."));
        } else {
            feedback_.append(request.body);
            out.body = page(QStringLiteral("Спасибо"), QStringLiteral("Отзыв получен."));
        }
        responder.send(out);
        return;
    }
    for (const Page& p : kPages) {
        if (request.path == QLatin1String(p.path)) {
            out.headOnly = request.method == "HEAD";
            out.body = page(QString::fromUtf8(p.title), QString::fromUtf8(p.text));
            responder.send(out);
            return;
        }
    }
    out.status = 404;
    out.body = page(QStringLiteral("Страница не найдена"), QStringLiteral("Такой страницы здесь нет."));
    responder.send(out);
}

TESTNET_REGISTER_SERVICE("web", WebServer);

} // namespace testnet::web
