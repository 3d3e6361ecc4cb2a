// tivra-testnet: starts the loopback servers, writes the client's configuration file and prints "ready".
// Runs until interrupted. SIGUSR1 stops the KVIM servers, or starts them again on the same ports, and
// SIGUSR2 does the same with the UVO server, which comes back knowing no session or token of before, as
// a server started anew: the outages of the tests. A control address on loopback, printed as
// "control http://127.0.0.1:PORT" before "ready", lets a test script drive the KVIM server (see control()).
#include "testnet/files/fileserver.h"
#include "testnet/kvim/kvimserver.h"
#include "testnet/kvim/wire.h"
#include "testnet/testnet.h"
#include "testnet/uvo/http.h"
#include "testnet/uvo/uvoserver.h"
#include "testnet/voip/craftedcalls.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSet>
#include <QSocketNotifier>
#include <QTextStream>
#include <QTimer>
#include <algorithm>
#include <csignal>
#include <unistd.h>

namespace {
void quitOnSignal(int) {
    QCoreApplication::quit();
}

// The outage signals reach the event loop through a pipe: a handler may do no more than write.
int outagePipe[2] = {-1, -1};
void noteOutageSignal(int signal) {
    const char which = signal == SIGUSR1 ? 'k' : 'u';
    [[maybe_unused]] const ssize_t n = ::write(outagePipe[1], &which, 1);
}

// Stops a running service, or starts a stopped one again.
void toggle(testnet::Service* service, QSet<testnet::Service*>& down) {
    if (!service) {
        return;
    }
    QTextStream out(stdout);
    if (down.remove(service)) {
        if (auto* uvo = qobject_cast<testnet::uvo::UvoServer*>(service)) {
            uvo->forgetSessionsAndTokens();
        }
        QString error;
        if (service->start(&error)) {
            out << service->name() << " up" << Qt::endl;
        } else {
            out << service->name() << " could not start: " << error << Qt::endl;
        }
        return;
    }
    service->stop();
    down.insert(service);
    out << service->name() << " down" << Qt::endl;
}

// The control requests, all GET with a query, answered in plain text:
//   /backlog?from=A&to=B&prefix=P&count=N[&first=F]  stores offline texts "P F" ... for B
//   /send?from=A&to=B&prefix=P&count=N[&first=F]     sends them to B now (kept offline if B is offline)
//   /send?from=A&to=B&text=T                         sends B the one text T as it stands
//   /authrequest?from=A&to=B&text=T   A (who needs no account) asks B for authorization with text T
//   /deliveries?login=B   a line "reached acknowledged first-ms last-ms text" for each text B was sent
//   /sent?login=A         the same lines for each text A sent (reached: times it reached the server)
//   /holdanswers?login=A&on=1   A's texts are taken and passed on, but A hears no answer (on=0: again)
//   /uvo/sent?login=A     a line "reached text" for each text the UVO account A sent
//   /uvo/send?from=A&to=B&text=T   the UVO server relays T from A to B (size=N: N letters instead,
//                         after prefix=P when given)
//   /uvo/presence?login=A "state invisible mood-id mood-title" as the UVO account A last set them ("-": no
//   id) /uvo/online?login=A "1" while the UVO account A shows online to its contacts, else "0"
//   /online?login=A       "1" while A has a session, else "0" /offline?login=A      the number of offline
//   messages the server keeps for A /received?login=A&type=N   the number of packets of type N (decimal) A
//   has sent, such as call reports /fault?service=S&fault=F   makes service S show fault F from now on
//   (silence, cut, ..., none) /contacts?login=A     a line "flags address" (flags in hex) for each entry of
//   A's server-side list /micropost?from=A&text=T   A posts a status post to its watchers; the post's id
//   /geo?from=A&lat=L&lon=M   A's watchers hear that A stands at L, M
//   /posts?login=A        a line "kind first-id second-id text" for each status post A sent (kind 20: a
//   reply) /conference?owner=A&name=N&members=B,C   A's new conference with B and C invited; its address
//   /conference/change?conference=X&by=A&add=B,C&remove=D   A adds and removes members
//   /conference/leave?conference=X&who=A   A leaves
//   /conference/members?conference=X   a line for each member
//   /postpages            a line with the query of each request for a friend's posts page
//   /wakeup?from=A&to=B   A sends B a wake-up
//   /wakeups?login=A      a line with the address of each wake-up A sent
//   /mail?login=A&unread=N[&from=F&subject=S]   the server tells A of N unread letters, the newest from F
//   /kvim/drip?login=A[&bytes=N&every=MS]   a packet to A whose body of N bytes comes a byte every MS ms
//   /pushwithdrawals      a line "login token" for each push withdrawal the push hub was sent
//   /echo?rings=1         the echo bot's calls ring until the caller gives up (0: it has no voice and
//                         declines); /echo?answers=1 puts back what it does at start: it answers and
//                         the caller hears itself
//   /files/hold?chunk=middle|last, /files/stall, /files/upload?faults=F,..., /files/state,
//   /files/chunks, /files/requests   the file host's (FileServer::control)
//   /uvo/filelinks        a line "from to code" for each file link the UVO server took
//   /call/...             a caller of our own with crafted signalling (see callControl())
void control(testnet::kvim::KvimServer* kvim, testnet::files::FileServer* files,
             const testnet::http::Request& request, const testnet::http::Responder& responder) {
    testnet::http::Response response;
    response.contentType = "text/plain; charset=utf-8";
    if (files && request.path.startsWith(QLatin1String("/files/"))) {
        const std::optional<QByteArray> answer = files->control(request);
        response.status = answer ? 200 : 404;
        response.body = answer.value_or(QByteArray());
        responder.send(response);
        return;
    }
    QString text;
    const QString path = request.path;
    const int count = request.param(QStringLiteral("count")).toInt();
    const int first = request.param(QStringLiteral("first")).toInt();
    const QString prefix = request.param(QStringLiteral("prefix"));
    const auto list = [&](const QString& name) {
        return request.param(name).split(QLatin1Char(','), Qt::SkipEmptyParts);
    };
    if (path == QLatin1String("/backlog")) {
        kvim->addOfflineBacklog(request.param(QStringLiteral("from")), request.param(QStringLiteral("to")),
                                prefix, count, first);
        text = QStringLiteral("ok\n");
    } else if (path == QLatin1String("/send")) {
        if (request.has(QStringLiteral("text")))
            kvim->deliverText(request.param(QStringLiteral("from")), request.param(QStringLiteral("to")),
                              request.param(QStringLiteral("text")));
        for (int n = first; n < first + count; ++n)
            kvim->deliverText(request.param(QStringLiteral("from")), request.param(QStringLiteral("to")),
                              prefix + QLatin1Char(' ') + QString::number(n));
        text = QStringLiteral("ok\n");
    } else if (path == QLatin1String("/authrequest")) {
        kvim->deliverAuthorizationRequest(request.param(QStringLiteral("from")),
                                          request.param(QStringLiteral("to")),
                                          request.param(QStringLiteral("text")));
        text = QStringLiteral("ok\n");
    } else if (path == QLatin1String("/deliveries") || path == QLatin1String("/sent")) {
        const QString login = request.param(QStringLiteral("login"));
        const auto all = path == QLatin1String("/sent") ? kvim->textsSentBy(login) : kvim->deliveries(login);
        for (auto it = all.cbegin(); it != all.cend(); ++it)
            text += QStringLiteral("%1 %2 %3 %4 %5\n")
                        .arg(it->reached)
                        .arg(it->acknowledged)
                        .arg(it->firstReachedMs)
                        .arg(it->lastReachedMs)
                        .arg(it.key());
    } else if (path == QLatin1String("/holdanswers")) {
        kvim->holdTextAnswers(request.param(QStringLiteral("login")),
                              request.param(QStringLiteral("on")) != QLatin1String("0"));
        text = QStringLiteral("ok\n");
    } else if (path == QLatin1String("/offline")) {
        text =
            QString::number(kvim->offlineCount(request.param(QStringLiteral("login")))) + QLatin1Char('\n');
    } else if (path == QLatin1String("/received")) {
        const quint32 type = request.param(QStringLiteral("type")).toUInt();
        text = QString::number(kvim->receivedTypes(request.param(QStringLiteral("login"))).count(type)) +
               QLatin1Char('\n');
    } else if (path == QLatin1String("/contacts")) {
        for (const testnet::kvim::KvimServer::Contact& c :
             kvim->contacts(request.param(QStringLiteral("login"))))
            text += QStringLiteral("%1 %2\n").arg(c.flags, 0, 16).arg(c.address);
    } else if (path == QLatin1String("/micropost")) {
        text = QString::number(kvim->deliverMicropost(request.param(QStringLiteral("from")),
                                                      request.param(QStringLiteral("text")))) +
               QLatin1Char('\n');
    } else if (path == QLatin1String("/geo")) {
        kvim->deliverGeoPoint(request.param(QStringLiteral("from")),
                              request.param(QStringLiteral("lat")).toDouble(),
                              request.param(QStringLiteral("lon")).toDouble());
        text = QStringLiteral("ok\n");
    } else if (path == QLatin1String("/posts")) {
        for (const auto& post : kvim->postsSentBy(request.param(QStringLiteral("login"))))
            text += QStringLiteral("%1 %2 %3 %4\n")
                        .arg(post.kind)
                        .arg(post.firstId)
                        .arg(post.secondId)
                        .arg(post.text);
    } else if (path == QLatin1String("/postpages")) {
        for (const QString& query : kvim->postPageQueries())
            text += query + QLatin1Char('\n');
    } else if (path == QLatin1String("/conference")) {
        text =
            kvim->createConference(request.param(QStringLiteral("owner")),
                                   request.param(QStringLiteral("name")), list(QStringLiteral("members"))) +
            QLatin1Char('\n');
    } else if (path == QLatin1String("/conference/change")) {
        kvim->changeConferenceMembers(request.param(QStringLiteral("conference")),
                                      request.param(QStringLiteral("by")), list(QStringLiteral("add")),
                                      list(QStringLiteral("remove")));
        text = QStringLiteral("ok\n");
    } else if (path == QLatin1String("/conference/leave")) {
        kvim->leaveConference(request.param(QStringLiteral("conference")),
                              request.param(QStringLiteral("who")));
        text = QStringLiteral("ok\n");
    } else if (path == QLatin1String("/conference/members")) {
        for (const QString& member : kvim->conferenceMembers(request.param(QStringLiteral("conference"))))
            text += member + QLatin1Char('\n');
    } else if (path == QLatin1String("/wakeup")) {
        kvim->deliverWakeUp(request.param(QStringLiteral("from")), request.param(QStringLiteral("to")));
        text = QStringLiteral("ok\n");
    } else if (path == QLatin1String("/wakeups")) {
        const QString login = request.param(QStringLiteral("login"));
        for (const testnet::kvim::KvimServer::ReceivedPacket& p : kvim->received()) {
            if (p.login != login || p.type != testnet::kvim::MessageOut)
                continue;
            testnet::kvim::Reader body(p.body);
            if (body.ul() & 0x4000) // the message flag of a wake-up
                text += body.latin1() + QLatin1Char('\n');
        }
    } else if (path == QLatin1String("/mail")) {
        testnet::kvim::Writer mail;
        mail.ul(request.param(QStringLiteral("unread")).toUInt())
            .s(request.param(QStringLiteral("from")).toUtf8())
            .s(request.param(QStringLiteral("subject")).toUtf8());
        text = kvim->inject(request.param(QStringLiteral("login")), 0x1048, mail.bytes())
                   ? QStringLiteral("ok\n")
                   : QStringLiteral("offline\n");
    } else if (path == QLatin1String("/kvim/drip")) {
        // A packet that begins and never ends in its time: its header announces `bytes` of body (64 KiB
        // by default), which follows one byte every `every` ms (1000), as a hostile server would drip it.
        const QString login = request.param(QStringLiteral("login"));
        const qsizetype bytes =
            request.has(QStringLiteral("bytes"))
                ? std::clamp<qsizetype>(request.param(QStringLiteral("bytes")).toLongLong(), 1,
                                        qsizetype(16) << 20)
                : 64 * 1024;
        const int every = request.has(QStringLiteral("every"))
                              ? std::clamp(request.param(QStringLiteral("every")).toInt(), 1, 60000)
                              : 1000;
        const QByteArray packet = testnet::kvim::frame(0, 0x1048, QByteArray(bytes, 'd'));
        auto rest = std::make_shared<QByteArray>(packet.mid(testnet::kvim::kHeaderSize));
        if (kvim->injectRaw(login, packet.left(testnet::kvim::kHeaderSize))) {
            auto* timer = new QTimer(kvim);
            QObject::connect(timer, &QTimer::timeout, kvim, [kvim, login, rest, timer] {
                if (rest->isEmpty() || !kvim->injectRaw(login, rest->left(1))) {
                    timer->deleteLater();
                    return;
                }
                rest->remove(0, 1);
            });
            timer->start(every);
            text = QStringLiteral("ok\n");
        } else {
            text = QStringLiteral("offline\n");
        }
    } else if (path == QLatin1String("/echo")) {
        using Calls = testnet::kvim::KvimServer::EchoCalls;
        if (request.param(QStringLiteral("answers")) == QLatin1String("1"))
            kvim->setEchoBotCalls(Calls::Answers);
        else
            kvim->setEchoBotCalls(request.param(QStringLiteral("rings")) == QLatin1String("1")
                                      ? Calls::Rings
                                      : Calls::Declines);
        text = QStringLiteral("ok\n");
    } else if (path == QLatin1String("/pushwithdrawals")) {
        for (const auto& [login, token] : kvim->pushUnsubscriptions())
            text += login + QLatin1Char(' ') + token + QLatin1Char('\n');
    } else if (path == QLatin1String("/online")) {
        text = kvim->isOnline(request.param(QStringLiteral("login"))) ? QStringLiteral("1\n")
                                                                      : QStringLiteral("0\n");
    } else {
        response.status = 404;
    }
    response.body = text.toUtf8();
    responder.send(response);
}

// A caller of our own that sends crafted call signalling on either wire (wire=kvim or uvo), as a real
// peer's client would; what it sends points at the stranger, a loopback listener that counts:
//   /call/stranger   "host:port datagrams connections": what reached the stranger so far
//   /call/offer?wire=W&from=A&to=B[&count=N][&stun=S&udp=U&tcp=T]   A offers B N calls (a flood with N
//                    over 1); a line with each call's session id (hex). On KVIM the offer names its
//                    servers (default: the stranger for all three); on UVO the server writes them.
//   /call/text?wire=W&from=A&to=B&session=ID&kind=K[&count=N][&bytes=B]   A sends N crafted texts of
//                    kind K (candidates, username, oversized, deep, garbage) in the call ID;
//                    "sent N refused M" (refused: what the server takes from no client either)
void callControl(testnet::kvim::KvimServer* kvim, testnet::uvo::UvoServer* uvo,
                 testnet::voip::Stranger* stranger, const testnet::http::Request& request,
                 const testnet::http::Responder& responder) {
    testnet::http::Response response;
    response.contentType = "text/plain; charset=utf-8";
    const QString wire = request.param(QStringLiteral("wire"));
    const QString from = request.param(QStringLiteral("from"));
    const QString to = request.param(QStringLiteral("to"));
    const int count = std::clamp(request.param(QStringLiteral("count")).toInt(), 1, 10000);
    const bool onKvim = wire == QLatin1String("kvim") && kvim;
    const bool onUvo = wire == QLatin1String("uvo") && uvo;
    const QString strangerAddress = stranger ? stranger->address() : QStringLiteral("127.0.0.1:9");
    QByteArray text;
    if (request.path == QLatin1String("/call/stranger") && stranger) {
        text = QStringLiteral("%1 %2 %3\n")
                   .arg(strangerAddress)
                   .arg(stranger->datagrams())
                   .arg(stranger->connections())
                   .toUtf8();
    } else if (request.path == QLatin1String("/call/offer") && (onKvim || onUvo)) {
        const auto server = [&](const char* name) {
            const QString given = request.param(QString::fromLatin1(name));
            return given.isEmpty() ? strangerAddress : given;
        };
        for (int n = 0; n < count; ++n) {
            const QByteArray id =
                onKvim ? kvim->offerCall(from, to, server("stun"), server("udp"), server("tcp")).toHex()
                       : uvo->offerCall(from, to).toLatin1();
            if (id.isEmpty())
                break;
            text += id + '\n';
        }
    } else if (request.path == QLatin1String("/call/text") && (onKvim || onUvo)) {
        const auto texts =
            testnet::voip::craftedSignalling(request.param(QStringLiteral("kind")), strangerAddress, count,
                                             request.param(QStringLiteral("bytes")).toInt());
        if (texts) {
            const QString session = request.param(QStringLiteral("session"));
            int sent = 0;
            for (const QByteArray& one : *texts) {
                const bool ok =
                    onKvim ? kvim->sendCallText(from, to, QByteArray::fromHex(session.toLatin1()), one)
                           : uvo->sendCallText(from, to, session, QString::fromUtf8(one));
                sent += ok ? 1 : 0;
            }
            text = QStringLiteral("sent %1 refused %2\n").arg(sent).arg(texts->size() - sent).toUtf8();
        }
    }
    response.status = text.isEmpty() ? 404 : 200;
    response.body = text;
    responder.send(response);
}

testnet::Fault faultFromName(const QString& name) {
    if (name == QLatin1String("silence")) {
        return testnet::Fault::Silence;
    }
    if (name == QLatin1String("cut")) {
        return testnet::Fault::Cut;
    }
    if (name == QLatin1String("one-byte")) {
        return testnet::Fault::OneByteWrites;
    }
    if (name == QLatin1String("garbage")) {
        return testnet::Fault::Garbage;
    }
    if (name == QLatin1String("endless-fetch")) {
        return testnet::Fault::EndlessFetch;
    }
    if (name == QLatin1String("huge-list")) {
        return testnet::Fault::HugeList;
    }
    return testnet::Fault::None;
}
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tivra-testnet"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Loopback servers for Tivra's tests and demo."));
    parser.addHelpOption();
    const QCommandLineOption writeConfig(QStringLiteral("write-config"),
                                         QStringLiteral("Write the client configuration to FILE."),
                                         QStringLiteral("FILE"));
    const QCommandLineOption printLogins(QStringLiteral("print-logins"),
                                         QStringLiteral("Print the demo logins."));
    const QCommandLineOption fault(
        QStringLiteral("fault"),
        QStringLiteral(
            "Start SERVICE with a fault: silence, cut, one-byte, garbage, endless-fetch, huge-list."),
        QStringLiteral("SERVICE=FAULT"));
    parser.addOption(writeConfig);
    parser.addOption(printLogins);
    parser.addOption(fault);
    parser.process(app);

    testnet::TestNet net;
    QString error;
    if (!net.start(&error)) {
        QTextStream(stderr) << "tivra-testnet: " << error << '\n';
        return 1;
    }
    for (const QString& spec : parser.values(fault)) {
        const QStringList parts = spec.split(QLatin1Char('='));
        if (parts.size() == 2 && net.service(parts[0])) {
            net.service(parts[0])->setFault(faultFromName(parts[1]));
        }
    }
    if (parser.isSet(writeConfig) && !net.writeConfig(parser.value(writeConfig), &error)) {
        QTextStream(stderr) << "tivra-testnet: " << error << '\n';
        return 1;
    }
    QTextStream out(stdout);
    testnet::http::Server controlServer;
    if (auto* kvim = net.service<testnet::kvim::KvimServer>(QStringLiteral("kvim"))) {
        auto* files = net.service<testnet::files::FileServer>(QStringLiteral("files"));
        auto* uvo = net.service<testnet::uvo::UvoServer>(QStringLiteral("uvo"));
        controlServer.setHandler([kvim, files, uvo, &net](const testnet::http::Request& request,
                                                          const testnet::http::Responder& responder) {
            if (uvo && request.path == QLatin1String("/uvo/presence")) {
                const auto p = uvo->presenceOf(request.param(QStringLiteral("login")));
                testnet::http::Response response;
                response.contentType = "text/plain; charset=utf-8";
                response.body = QStringLiteral("%1 %2 %3 %4\n")
                                    .arg(p.state, p.invisible ? QStringLiteral("1") : QStringLiteral("0"),
                                         p.moodIcon.isEmpty() ? QStringLiteral("-") : p.moodIcon, p.moodTitle)
                                    .toUtf8();
                responder.send(response);
                return;
            }
            if (uvo && request.path == QLatin1String("/uvo/send")) {
                // A text from `from` to `to`: `text` as it stands, or `size` characters of one letter (a
                // poison message of a hostile server).
                const qsizetype size = request.param(QStringLiteral("size")).toLongLong();
                const QString text =
                    request.has(QStringLiteral("text"))
                        ? request.param(QStringLiteral("text"))
                        : request.param(QStringLiteral("prefix")) +
                              QString(std::clamp<qsizetype>(size, 1, qsizetype(256) << 20), 'p');
                uvo->injectMessage(request.param(QStringLiteral("from")), request.param(QStringLiteral("to")),
                                   text);
                testnet::http::Response response;
                response.contentType = "text/plain; charset=utf-8";
                response.body = "ok\n";
                responder.send(response);
                return;
            }
            if (uvo && request.path == QLatin1String("/uvo/online")) {
                testnet::http::Response response;
                response.contentType = "text/plain; charset=utf-8";
                response.body = uvo->shownOnline(request.param(QStringLiteral("login"))) ? "1\n" : "0\n";
                responder.send(response);
                return;
            }
            if (uvo && request.path == QLatin1String("/uvo/sent")) {
                const QMap<QString, int> sent = uvo->textsSentBy(request.param(QStringLiteral("login")));
                QString text;
                for (auto it = sent.cbegin(); it != sent.cend(); ++it)
                    text += QStringLiteral("%1 %2\n").arg(it.value()).arg(it.key());
                testnet::http::Response response;
                response.contentType = "text/plain; charset=utf-8";
                response.body = text.toUtf8();
                responder.send(response);
                return;
            }
            if (request.path == QLatin1String("/fault")) {
                testnet::Service* service = net.service(request.param(QStringLiteral("service")));
                if (service)
                    service->setFault(faultFromName(request.param(QStringLiteral("fault"))));
                testnet::http::Response response;
                response.contentType = "text/plain; charset=utf-8";
                response.status = service ? 200 : 404;
                response.body = service ? QByteArrayLiteral("ok\n") : QByteArray();
                responder.send(response);
                return;
            }
            if (request.path == QLatin1String("/uvo/filelinks")) {
                // A line "from to code" for each file link the UVO server took.
                testnet::http::Response response;
                response.contentType = "text/plain; charset=utf-8";
                if (auto* uvo = net.service<testnet::uvo::UvoServer>(QStringLiteral("uvo"))) {
                    for (const auto& link : uvo->fileLinks()) {
                        response.body += (link.from + u' ' + link.to + u' ' + link.code + u'\n').toUtf8();
                    }
                }
                responder.send(response);
                return;
            }
            if (request.path.startsWith(QLatin1String("/call/"))) {
                callControl(kvim, uvo, net.service<testnet::voip::Stranger>(QStringLiteral("stranger")),
                            request, responder);
                return;
            }
            control(kvim, files, request, responder);
        });
        if (controlServer.listen(&error))
            out << "control " << controlServer.origin() << Qt::endl;
    }
    if (parser.isSet(printLogins)) {
        for (const QString& login : net.demoLogins()) {
            out << "login: " << login << '\n';
        }
    }
    out << "ready" << Qt::endl;
    std::signal(SIGINT, quitOnSignal);
    std::signal(SIGTERM, quitOnSignal);
    QSet<testnet::Service*> down;
    if (::pipe(outagePipe) == 0) {
        auto* notifier = new QSocketNotifier(outagePipe[0], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app, [&net, &down] {
            char which = 0;
            if (::read(outagePipe[0], &which, 1) == 1) {
                toggle(net.service(which == 'k' ? QStringLiteral("kvim") : QStringLiteral("uvo")), down);
            }
        });
        std::signal(SIGUSR1, noteOutageSignal);
        std::signal(SIGUSR2, noteOutageSignal);
    }
    return app.exec();
}
