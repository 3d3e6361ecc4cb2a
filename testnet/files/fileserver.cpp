/*
 * Plays a file host, its link service and a web mail sign-in over one HTTP server, with all files
 * in memory. handle() picks the answer by path: a client asks for an upload address and posts
 * chunks until addFile() keeps the whole file under a random code, and that code is then
 * described, previewed and downloaded. Shared settings bend these answers; fileFault_ holds one
 * fault at a time for uploads and downloads alike. control() lets a test change the settings and
 * read back what the clients did.
 */
#include "testnet/files/fileserver.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QImage>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeDatabase>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTimer>
#include <QtEndian>

namespace testnet::files {

namespace {

// The type of an uploaded file, as a real host gives it: by its name and its bytes (a GIF or a MOV is a
// picture or a video, not an octet stream).
QByteArray mimeForName(const QString& name, const QByteArray& bytes) {
    return QMimeDatabase().mimeTypeForFileNameAndData(name, bytes).name().toLatin1();
}

// The length in whole seconds of an MP4 or MOV (its movie header's duration over its time scale), as a
// real host tells it for a video; 0 when the bytes hold no such header.
qint64 movieSeconds(const QByteArray& bytes) {
    // Both readers give 0 past the end of the bytes, so a truncated file yields zeros and no read
    // goes outside the array.
    const auto u32 = [&](qsizetype at) {
        return at + 4 <= bytes.size() ? qFromBigEndian<quint32>(bytes.constData() + at) : 0u;
    };
    const auto u64 = [&](qsizetype at) {
        return at + 8 <= bytes.size() ? qFromBigEndian<quint64>(bytes.constData() + at) : 0ull;
    };
    // The boxes at one level, from `from` to `to`: the one named `type`, as its body's [start, end).
    const auto find = [&](qsizetype from, qsizetype to, const char* type) -> std::pair<qsizetype, qsizetype> {
        qsizetype at = from;
        while (at + 8 <= to) {
            quint64 size = u32(at);
            qsizetype header = 8;
            // A size of 1 means that the real size follows as 64 bits, which makes the header 16
            // bytes long; a size of 0 means that the box reaches to the end of its level.
            if (size == 1) {
                size = u64(at + 8);
                header = 16;
            } else if (size == 0) {
                size = quint64(to - at);
            }
            // A box smaller than its own header could keep the loop from advancing, and one larger
            // than the space left would lead out of its parent. The test is done unsigned, before
            // the size is cast to qsizetype.
            if (size < quint64(header) || size > quint64(to - at)) {
                return {-1, -1};
            }
            if (bytes.mid(at + 4, 4) == type) {
                return {at + header, at + qsizetype(size)};
            }
            at += qsizetype(size);
        }
        return {-1, -1};
    };
    const auto [moov, moovEnd] = find(0, bytes.size(), "moov");
    if (moov < 0) {
        return 0;
    }
    const auto [mvhd, mvhdEnd] = find(moov, moovEnd, "mvhd");
    // 32 bytes are what the wide layout needs: its 8-byte duration starts at offset 24.
    if (mvhd < 0 || mvhd + 32 > mvhdEnd) {
        return 0;
    }
    // Version 1 of the header stores its times in 64 bits, which moves the time scale from offset
    // 12 to 20 and the duration from 16 to 24.
    const bool wide = bytes.at(mvhd) == 1;
    const quint32 scale = wide ? u32(mvhd + 20) : u32(mvhd + 12);
    const quint64 length = wide ? u64(mvhd + 24) : u32(mvhd + 16);
    // Rounds down: a duration of 9500 at a scale of 600 gives 15 seconds. A zero scale gives 0
    // instead of a division by zero.
    return scale == 0 ? 0 : qint64(length / scale);
}

QString newCode() {
    // Leaves out l, I, O, 0 and 1, which are easily mistaken for one another.
    static const char alphabet[] = "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    QString code;
    for (int i = 0; i < 10; ++i) {
        // sizeof counts the closing zero byte, hence the - 1; bounded() stays below its limit, so
        // that byte is not picked.
        code += QLatin1Char(alphabet[QRandomGenerator::global()->bounded(int(sizeof(alphabet) - 1))]);
    }
    return code;
}

http::Response json(const QJsonDocument& document, int status = 200) {
    http::Response response;
    response.status = status;
    response.body = document.toJson(QJsonDocument::Compact);
    return response;
}

http::Response text(int status, const QByteArray& body,
                    const QByteArray& type = "text/plain; charset=utf-8") {
    http::Response response;
    response.status = status;
    response.contentType = type;
    response.body = body;
    return response;
}

} // namespace

FileServer::FileServer() {
    http_.setHandler([this](const http::Request& request, const http::Responder& responder) {
        handle(request, responder);
    });
}

bool FileServer::start(QString* error) {
    return http_.listen(error);
}

void FileServer::stop() {
    http_.close();
}

void FileServer::writeConfig(ConfigWriter& config) const {
    config.set(QStringLiteral("files"), QStringLiteral("kvim"), kvimHost());
    config.set(QStringLiteral("files"), QStringLiteral("uvo"), uvoHost());
    // The address is the origin without its scheme; the storage entry below keeps it.
    config.set(QStringLiteral("files"), QStringLiteral("address"), origin().mid(int(qstrlen("http://"))));
    config.set(QStringLiteral("files"), QStringLiteral("storage"), origin());
    config.set(QStringLiteral("files"), QStringLiteral("sourcehost"), QStringLiteral("web.test"));
    // The web mail and its sign-in are this same server, under /cgi-bin/checknew and
    // /cgi-bin/auth.
    config.set(QStringLiteral("websession"), QStringLiteral("mail"), origin());
    config.set(QStringLiteral("websession"), QStringLiteral("auth"), origin());
}

QString FileServer::addFile(const QString& name, const QByteArray& mime, const QByteArray& bytes) {
    Stored stored;
    stored.code = newCode();
    stored.name = name;
    // upload() passes no type, so uploaded files get theirs from the name and the bytes.
    stored.mime = mime.isEmpty() ? mimeForName(name, bytes) : mime;
    stored.bytes = bytes;
    files_.insert(stored.code, stored);
    return stored.code;
}

// The pointer leads into files_ and must not be kept across an addFile(), which may move the
// entries.
const FileServer::Stored* FileServer::file(const QString& code) const {
    const auto it = files_.constFind(code);
    return it == files_.cend() ? nullptr : &*it;
}

// Adds up every path that begins with the prefix. "/dl" takes in both "/dl/" and "/dlr/", so a
// download that was redirected and followed counts twice.
int FileServer::requestCount(const QString& pathPrefix) const {
    int count = 0;
    for (auto it = requests_.cbegin(); it != requests_.cend(); ++it) {
        if (it.key().startsWith(pathPrefix)) {
            count += it.value();
        }
    }
    return count;
}

void FileServer::handle(const http::Request& request, const http::Responder& responder) {
    // Counted before the path is looked at, so requests that end in 404 are in the numbers too.
    ++requests_[request.path];
    const QString& path = request.path;
    if (path == QLatin1String("/cgi-bin/files/fajaxcall")) {
        responder.send(storage(request));
    } else if (path.startsWith(QLatin1String("/upload/")) && request.method == "POST") {
        // upload() raises held_ when it holds this chunk, so comparing the count before and after
        // tells whether an answer may go out.
        const int held = held_;
        const http::Response response = upload(request);
        // upload() records the chunk before it does anything else, even one it refuses, so the
        // last entry is this request's. Status 0 marks a held chunk.
        chunks_.last().status = held_ == held ? response.status : 0;
        // A held chunk's answer never goes: the client waits until it gives up or is stopped.
        if (held_ == held) {
            responder.send(response);
        }
    } else if (path == QLatin1String("/cgi-bin/checknew")) {
        // The presence of the cookie is what counts, not its value; with cookieAccepted_ off, even
        // a client that sends it is told Error.
        const bool cookie = request.header("cookie").contains("Mpop=");
        responder.send(json(QJsonDocument(cookie && cookieAccepted_
                                              ? QJsonArray{"AjaxResponse", "OK", QJsonObject{{"new", 0}}}
                                              : QJsonArray{"AjaxResponse", "Error", QJsonObject{}})));
    } else if (path == QLatin1String("/cgi-bin/auth")) {
        // The web mail's sign-in by an account's session key (from the KVIM server): its cookie.
        if (request.param(QStringLiteral("tivra")).isEmpty() ||
            request.param(QStringLiteral("Login")).isEmpty()) {
            responder.send(text(403, "Ok=0"));
            return;
        }
        // Signed in, a browser goes on to the page it asked for; a "simple" sign-in is answered in words.
        const QString page = request.param(QStringLiteral("simple")) == QLatin1String("1")
                                 ? QString()
                                 : request.param(QStringLiteral("Page"));
        http::Response signedIn = page.isEmpty() ? text(200, "Ok=1") : text(302, "");
        if (!page.isEmpty()) {
            signedIn.headers.append({"Location", page.toUtf8()});
        }
        signedIn.headers.append(
            {"Set-Cookie",
             "Mpop=" + QByteArray::number(QRandomGenerator::global()->generate64(), 16) + "; path=/"});
        responder.send(signedIn);
    } else if (path.startsWith(QLatin1String("/static/"))) {
        const Stored* stored = file(path.mid(8));
        // previewsFail_ goes first, so even an unknown code then answers 500 rather than 404.
        responder.send(previewsFail_ ? text(500, "<html>no preview</html>", "text/html")
                       : stored      ? (stored->mime.startsWith("image") ? preview(*stored)
                                                                         : text(200, "no picture", "text/plain"))
                                     : text(404, "<html>not found</html>", "text/html"));
    } else if (path.startsWith(QLatin1String("/dl/")) || path.startsWith(QLatin1String("/dlr/"))) {
        // The third part of the path is the code, so anything after it is ignored:
        // "/dl/abc/photo.png" gives "abc".
        download(request, responder, path.section(QLatin1Char('/'), 2, 2));
    } else if (request.has(QStringLiteral("json")) && request.has(QStringLiteral("meta"))) {
        // "/get/<code>" of KVIM links, "/<fileId>" of UVO links rewritten to the KVIM host.
        const QString code = path.startsWith(QLatin1String("/get/")) ? path.mid(5) : path.mid(1);
        responder.send(describe(code));
    } else {
        responder.send(text(404, "<html>not found</html>", "text/html"));
    }
}

http::Response FileServer::storage(const http::Request& request) {
    if (request.param(QStringLiteral("func_name")) != QLatin1String("cbChooseStorage")) {
        return text(400, "bad request");
    }
    // The number makes each address different, but upload() does not read it: it tells uploads
    // apart by their session id.
    const QString id = QString::number(++nextUpload_);
    // The upload URL carries a query of the host's own, which every chunk must keep.
    return json(QJsonDocument(QJsonArray{
        "AjaxResponse", "OK",
        QJsonObject{{"host", origin()},
                    {"url", QString(QStringLiteral("/upload/") + id + QStringLiteral("?node=7"))}}}));
}

// Takes one chunk of a file. The chunk is recorded, a pending fault may answer in its place, and
// otherwise its bytes go to the end of what the session has so far. While bytes are missing the
// answer is 201 with the range held; the chunk that completes the file turns it into a stored one
// and gets its code. For 3000 bytes in chunks of 1000 the answers are "0-999/3000", "0-1999/3000",
// then 200.
http::Response FileServer::upload(const http::Request& request) {
    static const QRegularExpression range(QStringLiteral("^bytes (\\d+)-(\\d+)/(\\d+)$"));
    const QRegularExpressionMatch match = range.match(QString::fromLatin1(request.header("x-content-range")));
    Chunk chunk{request.header("x-content-range"), request.header("session-id"), request.header("cookie"),
                QString::fromLatin1(request.rawQuery), request.body.size()};
    chunks_.append(chunk);
    // Each chunk takes one queued fault, but only when no other is pending. A queued None uses up
    // its turn and lets the chunk through.
    if (fileFault_ == FileFault::None && !uploadFaults_.isEmpty()) {
        fileFault_ = uploadFaults_.takeFirst();
    }
    if (!match.hasMatch() || chunk.sessionId.isEmpty()) {
        return text(400, "bad range");
    }
    // Answered before anything is stored, so the client can send the same chunk again and find the
    // session as it was.
    if (fileFault_ == FileFault::Error500Once) {
        fileFault_ = FileFault::None;
        return text(500, "<html>error</html>", "text/html");
    }
    if (fileFault_ == FileFault::EndlessChunkAnswer) {
        fileFault_ = FileFault::None;
        http::Response endless = text(201, "0-0/1");
        endless.endless = true;
        return endless;
    }
    const qint64 first = match.captured(1).toLongLong();
    const qint64 total = match.captured(3).toLongLong();
    Upload& upload = uploads_[QString::fromLatin1(chunk.sessionId)];
    // A chunk that starts at 0 begins the file anew and drops what an earlier attempt left under
    // the same session id.
    if (first == 0) {
        upload = Upload{};
    }
    upload.total = total;
    const QByteArray disposition = request.header("content-disposition");
    // Takes what follows the first quote, less the last character, so the quoted name has to end
    // the header: filename="a b.txt" gives a b.txt.
    upload.name = QString::fromUtf8(disposition.mid(disposition.indexOf('"') + 1)).chopped(1);
    // The middle chunk is the first to start in the second half: with 3000 bytes in chunks of
    // 1000, the one at 2000, since 1000 is below 1500. The last chunk is the one that reaches the
    // total.
    const bool holdThis = (hold_ == Hold::MiddleChunk && first >= total / 2) ||
                          (hold_ == Hold::LastChunk && first + request.body.size() >= total);
    // One hold stops one chunk. Its bytes are still stored below, and a held last chunk still
    // completes the file; just the answer is withheld.
    if (holdThis) {
        hold_ = Hold::None;
        ++held_;
    }
    // Only a chunk that continues exactly where the stored bytes end is taken. A repeated or early
    // one changes nothing, and the range in the answer tells the client where to go on.
    if (first == upload.bytes.size()) {
        QByteArray body = request.body;
        // Keeps half of the chunk: 1000 bytes sent at 0 of 3000 are answered with "0-499/3000",
        // and the client has to continue from 500.
        if (fileFault_ == FileFault::ShortRange) {
            fileFault_ = FileFault::None;
            body.truncate(body.size() / 2);
        }
        upload.bytes += body;
    }
    if (upload.bytes.size() < total) {
        return text(201, QByteArray("0-") + QByteArray::number(upload.bytes.size() - 1) + '/' +
                             QByteArray::number(total));
    }
    // upload refers into uploads_, so the session is removed only after addFile() has copied the
    // name and the bytes.
    const QString code = addFile(upload.name, {}, upload.bytes);
    uploads_.remove(QString::fromLatin1(chunk.sessionId));
    // Whether the chunk that completed the file carried the web mail's cookie.
    completedWithCookie_.insert(code, chunk.cookie.contains("Mpop="));
    // The file is stored in either case. With an error text set, the codes come as JSON along with
    // that error instead of as a plain query string.
    if (!uploadAuthError_.isEmpty()) {
        return text(200, QJsonDocument(QJsonObject{{QStringLiteral("linkcode"), code},
                                                   {QStringLiteral("ulinkcode"), code},
                                                   {QStringLiteral("uvoautherror"), uploadAuthError_}})
                             .toJson(QJsonDocument::Compact));
    }
    return text(200, "linkcode=" + code.toLatin1() + "&ulinkcode=" + code.toLatin1());
}

// A picture's preview: the picture itself, or, once previews are scaled as a real host scales them, a
// larger one fitted into that many pixels (a camera's photo is no preview of 20 MB).
http::Response FileServer::preview(const Stored& stored) {
    if (previewSide_ <= 0) {
        return text(200, stored.bytes, stored.mime);
    }
    QBuffer source;
    source.setData(stored.bytes);
    QImageReader reader(&source);
    // Turns the picture as its metadata says when it is read. size() still gives the unturned
    // size, which does no harm because the limit is the same for both sides.
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    // Scaling needs a file above 512 KB and a longer side above the limit. A picture whose size
    // cannot be read goes out as it is.
    if (stored.bytes.size() <= (512 << 10) || !size.isValid() ||
        std::max(size.width(), size.height()) <= previewSide_) {
        return text(200, stored.bytes, stored.mime);
    }
    // Set before read(), so that the reader delivers the small picture itself. With a limit of
    // 800, 4000 x 3000 becomes 800 x 600.
    reader.setScaledSize(size.scaled(previewSide_, previewSide_, Qt::KeepAspectRatio));
    QByteArray jpeg;
    QBuffer out(&jpeg);
    out.open(QIODevice::WriteOnly);
    const QImage picture = reader.read();
    // A picture that cannot be decoded or saved is still answered, with its stored bytes.
    if (picture.isNull() || !picture.save(&out, "JPEG", 85)) {
        return text(200, stored.bytes, stored.mime);
    }
    return text(200, jpeg, "image/jpeg");
}

http::Response FileServer::describe(const QString& code) {
    // Counts down once per question, before the code is looked up. With 2 set, two questions get
    // an empty list and a delay, and the third gets the real answer.
    if (notReady_ > 0) {
        --notReady_;
        return json(QJsonDocument(
            QJsonObject{{"delay", 5}, {"file_notready_count", 1}, {"file_list", QJsonArray{}}}));
    }
    const Stored* stored = file(code);
    if (!stored) {
        return text(404, "<html>no such file</html>", "text/html");
    }
    // A size set for all files wins over the file's own described size, and that one over the real
    // size. The checksum is always that of the stored bytes, so it does not follow a changed name
    // or size. Every file is called previewable, though "/static/" has a picture for image types
    // alone.
    QJsonObject entry{{"dlink", QString(origin() + QStringLiteral("/dl/") + code)},
                      {"static", QString(origin() + QStringLiteral("/static/") + code)},
                      {"fileid", code},
                      {"md5", QString::fromLatin1(
                                  QCryptographicHash::hash(stored->bytes, QCryptographicHash::Md5).toHex())},
                      {"filename", describedName_.isNull() ? stored->name : describedName_},
                      {"mime", QString::fromLatin1(stored->mime)},
                      {"filesize", describedSizeForAll_ >= 0    ? describedSizeForAll_
                                   : stored->describedSize >= 0 ? stored->describedSize
                                                                : qint64(stored->bytes.size())},
                      {"is_previewable", 1}};
    if (describedBare_) {
        entry.remove(QStringLiteral("filesize"));
        entry.remove(QStringLiteral("md5"));
    }
    // A video in which movieSeconds() finds no movie header is given a duration of 0.
    if (stored->mime.startsWith("video")) {
        entry.insert(QStringLiteral("duration"), movieSeconds(stored->bytes));
    }
    return json(QJsonDocument(
        QJsonObject{{"file_list", QJsonArray{entry}}, {"delay", 0}, {"file_notready_count", 0}}));
}

// Sends a stored file, bent by the current fault. Faults that replace the whole answer come first
// and return; the later ones change the normal answer, after a range has been applied to it. Cut
// and Stall clear themselves after one download, while the others stay until something else sets
// fileFault_.
void FileServer::download(const http::Request& request, const http::Responder& responder,
                          const QString& code) {
    // Noted before any check, so the list also has an entry for downloads that fail or carry no
    // range.
    downloadRanges_.append(request.header("range"));
    const Stored* stored = file(code);
    if (!stored || fileFault_ == FileFault::NotFound) {
        responder.send(text(404, "<html>not found</html>", "text/html"));
        return;
    }
    if (fileFault_ == FileFault::Html) {
        responder.send(text(200, "<html>log in first</html>", "text/html; charset=utf-8"));
        return;
    }
    // Limited to "/dl/" because the target "/dlr/" comes back to this method with the fault still
    // set; without the test the client would be redirected forever.
    if (fileFault_ == FileFault::Redirect && request.path.startsWith(QLatin1String("/dl/"))) {
        http::Response redirect = text(302, "");
        redirect.headers.append({"Location", (origin() + QStringLiteral("/dlr/") + code).toLatin1()});
        responder.send(redirect);
        return;
    }
    if (fileFault_ == FileFault::Short) {
        responder.send(text(200, stored->bytes.left(stored->bytes.size() / 2), stored->mime));
        return;
    }
    if (fileFault_ == FileFault::Corrupt) {
        // Keeps the length and replaces every byte, so the size still matches and the checksum has
        // to reveal the change.
        responder.send(text(200, QByteArray(stored->bytes.size(), 'g'), stored->mime));
        return;
    }
    if (fileFault_ == FileFault::Endless) {
        http::Response endless = text(200, stored->bytes, stored->mime);
        endless.endless = true;
        responder.send(endless);
        return;
    }
    http::Response response = text(200, stored->bytes, stored->mime);
    // Understands just an open range from an offset. Any other form gets the whole file with 200.
    static const QRegularExpression range(QStringLiteral("^bytes=(\\d+)-$"));
    const QRegularExpressionMatch match = range.match(QString::fromLatin1(request.header("range")));
    if (match.hasMatch()) {
        const qint64 from = match.captured(1).toLongLong();
        // For a file of 1000 bytes, "bytes=400-" answers 206 with 600 bytes and "bytes
        // 400-999/1000". An offset at or past the end leaves the full 200 answer.
        if (from < stored->bytes.size()) {
            response.status = 206;
            response.body = stored->bytes.mid(from);
            response.headers.append({"Content-Range", "bytes " + QByteArray::number(from) + '-' +
                                                          QByteArray::number(stored->bytes.size() - 1) + '/' +
                                                          QByteArray::number(stored->bytes.size())});
        }
    }
    if (fileFault_ == FileFault::ShortBody) {
        // Announces 1024 bytes more than the body holds.
        response.declaredLength = response.body.size() + 1024;
    }
    if (fileFault_ == FileFault::Drip) {
        response.dripMs = dripMs_;
    }
    if (fileFault_ == FileFault::Cut) {
        // Cleared at once, so that the client's next attempt can finish. Half is counted from the
        // body being sent, which for a resumed download is the remaining part.
        fileFault_ = FileFault::None;
        response.cutAfter = response.body.size() / 2;
    }
    if (fileFault_ == FileFault::Stall) {
        fileFault_ = FileFault::None;
        ++stalled_;
        response.stallAfter = response.body.size() / 2;
    }
    if (fileFault_ == FileFault::Slow) {
        // Both values are captured by copy because this call returns long before the timer fires;
        // with this as context the answer is dropped if the server is destroyed first.
        QTimer::singleShot(slowMs_, this, [responder, response] { responder.send(response); });
        return;
    }
    responder.send(response);
}

// Runs one test command and returns its text, or nullopt when the path is none of those below.
// Commands set state that later requests meet; they do not touch answers already sent.
std::optional<QByteArray> FileServer::control(const http::Request& request) {
    const QString& path = request.path;
    if (path == QLatin1String("/files/hold")) {
        const QString chunk = request.param(QStringLiteral("chunk"));
        // Any other word, or none, lifts a hold that has not struck yet. A chunk already held
        // stays unanswered.
        hold_ = chunk == QLatin1String("middle") ? Hold::MiddleChunk
                : chunk == QLatin1String("last") ? Hold::LastChunk
                                                 : Hold::None;
        return QByteArray("ok\n");
    }
    if (path == QLatin1String("/files/downloads")) {
        // Every download from now on answers so: "404", "html" or "none" (as it should).
        const QString answer = request.param(QStringLiteral("answer"));
        // An unknown word means None. Since fileFault_ is shared, this also replaces a pending
        // stall or upload fault.
        fileFault_ = answer == QLatin1String("404")         ? FileFault::NotFound
                     : answer == QLatin1String("html")      ? FileFault::Html
                     : answer == QLatin1String("short")     ? FileFault::Short
                     : answer == QLatin1String("corrupt")   ? FileFault::Corrupt
                     : answer == QLatin1String("endless")   ? FileFault::Endless
                     : answer == QLatin1String("shortbody") ? FileFault::ShortBody
                     : answer == QLatin1String("drip")      ? FileFault::Drip
                                                            : FileFault::None;
        return QByteArray("ok\n");
    }
    if (path == QLatin1String("/files/previews")) {
        // Each call sets both values: a missing side becomes 0, which turns scaling off, and a
        // missing answer makes previews work again.
        previewSide_ = request.param(QStringLiteral("side")).toInt();
        previewsFail_ = request.param(QStringLiteral("answer")) == QLatin1String("500");
        return QByteArray("ok\n");
    }
    if (path == QLatin1String("/files/describe")) {
        const QString name = request.param(QStringLiteral("name"));
        const QString size = request.param(QStringLiteral("size"));
        // describe() recognises an unset name by isNull(), so an empty parameter is passed on as a
        // null string, and a missing size as -1.
        setDescribedAs(name.isEmpty() ? QString() : name, size.isEmpty() ? -1 : size.toLongLong());
        describedBare_ = request.param(QStringLiteral("bare")) == QLatin1String("1");
        return QByteArray("ok\n");
    }
    if (path == QLatin1String("/files/drip")) {
        // A missing or unreadable number becomes 0 and is raised to 1.
        dripMs_ = std::max(1, request.param(QStringLiteral("ms")).toInt());
        return QByteArray("ok\n");
    }
    if (path == QLatin1String("/files/stall")) {
        fileFault_ = FileFault::Stall;
        return QByteArray("ok\n");
    }
    if (path == QLatin1String("/files/upload")) {
        // A new list replaces what is left of the old one.
        uploadFaults_.clear();
        for (const QString& name :
             request.param(QStringLiteral("faults")).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            // Words other than these two stand for a chunk without a fault: "short,none,500"
            // shortens the first chunk, lets the second pass and fails the third.
            uploadFaults_.append(name == QLatin1String("short") ? FileFault::ShortRange
                                 : name == QLatin1String("500") ? FileFault::Error500Once
                                                                : FileFault::None);
        }
        return QByteArray("ok\n");
    }
    if (path == QLatin1String("/files/chunks")) {
        QByteArray out;
        for (const Chunk& chunk : chunks_) {
            // Spaces in the range become underscores, so that it stays one field of the line: "201
            // bytes_0-999/3000 1000 node=7". replace() works on a copy, because the recorded chunk
            // is const.
            out += QByteArray::number(chunk.status) + ' ' + QByteArray(chunk.range).replace(' ', '_') + ' ' +
                   QByteArray::number(chunk.size) + ' ' + chunk.query.toLatin1() + '\n';
        }
        return out;
    }
    if (path == QLatin1String("/files/requests")) {
        QByteArray out;
        for (auto it = requests_.cbegin(); it != requests_.cend(); ++it) {
            out += QByteArray::number(it.value()) + ' ' + it.key().toUtf8() + '\n';
        }
        return out;
    }
    if (path == QLatin1String("/files/state")) {
        QByteArray out = "held " + QByteArray::number(held_) + "\nstalled " + QByteArray::number(stalled_) +
                         "\nchunks " + QByteArray::number(chunks_.size()) + "\ndownloads " +
                         QByteArray::number(requestCount(QStringLiteral("/dl"))) + '\n';
        for (const Stored& stored : files_) {
            // Files that came through addFile() without an upload have no entry here and show "-".
            const auto cookie = completedWithCookie_.constFind(stored.code);
            out += "file " + stored.code.toLatin1() + ' ' + QByteArray::number(stored.bytes.size()) + ' ' +
                   QCryptographicHash::hash(stored.bytes, QCryptographicHash::Md5).toHex() + ' ' +
                   (cookie == completedWithCookie_.cend() ? "-"
                    : *cookie                             ? "cookie"
                                                          : "nocookie") +
                   '\n';
        }
        return out;
    }
    return std::nullopt;
}

} // namespace testnet::files

using testnet::files::FileServer;
TESTNET_REGISTER_SERVICE("files", FileServer);
