/*
 * Chooses the status, mood and capability pictures of a contact by building artwork names, and
 * supplies its avatar from icon bytes kept in memory. Status names come from the contact's live
 * state, or from an info map, and are checked against the artwork before use. For avatars,
 * imageForBuddy goes through the sources at hand and otherwise queues a download; a delayed
 * fetchImages empties the queue, the bytes are decoded, and onIconDownloaded updates the contact
 * and posts the change. Bytes, decoded pictures, thumbnails and pictures set by hand live in
 * static tables shared by the whole program, so a change of bytes must also drop what was made
 * from them.
 */
#include "Classes/contacts/images/buddyimage.h"

#include "Classes/contacts/buddy.h"
#include "Classes/contacts/contactaccount.h"
#include "Classes/contacts/images/userpics.h"
#include "Classes/uikit/artwork/artwork.h"
#include "Classes/uikit/images/imagedrawing.h"
#include "Classes/uikit/images/networkimage.h"
#include "mprotolib/improfileslib/iimcontact.h"
#include "mprotolib/improfileslib/mmp/immpcontact.h"
#include "mprotolib/improfileslib/mmp/immpprofile.h"
#include "mprotolib/improfileslib/mmp/mmpcontact.h"
#include "mprotolib/improfileslib/vav/iwimcontact.h"
#include "platform/foundation/boundedreply.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/notificationcenter.h"
#include "platform/foundation/userdefaults.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QUrl>
#include <array>

namespace {

// One mood status in two vocabularies; the third, the status index, is the row's position plus 6.
// The first row therefore ties index 6 to "status_5" and "0uvomood63". Moving or inserting a row
// changes the index of those after it.
struct StatusRow {
    int kvim; // N of "status_N"
    const char* mood;
};

// Index 6 .. 53.
constexpr std::array<StatusRow, 48> kStatusTable = {{
    {5, "0uvomood63"},  {18, "0uvomood64"}, {19, "0uvomood11"}, {7, "0uvomood09"},  {10, "0uvomood0"},
    {47, "0uvomood38"}, {22, "0uvomood64"}, {26, "0uvomood16"}, {24, "0uvomood14"}, {27, "0uvomood22"},
    {23, "0uvomood18"}, {4, "0uvomood17"},  {9, "0uvomood6"},   {6, "0uvomood80"},  {21, "0uvomood9"},
    {20, "0uvomood4"},  {17, "0uvomood02"}, {8, "0uvomood68"},  {15, "0uvomood1"},  {16, "0uvomood15"},
    {28, "0uvomood05"}, {51, "0uvomood18"}, {52, "0uvomood11"}, {46, "0uvomood28"}, {12, "0uvomood00"},
    {13, "0uvomood01"}, {11, "0uvomood34"}, {14, "0uvomood50"}, {48, "0uvomood5"},  {53, "0uvomood3"},
    {29, "0uvomood13"}, {30, "0uvomood13"}, {32, "0uvomood13"}, {33, "0uvomood32"}, {40, "0uvomood61"},
    {41, "0uvomood70"}, {34, "0uvomood72"}, {35, "0uvomood72"}, {36, "0uvomood72"}, {37, "0uvomood23"},
    {38, "0uvomood33"}, {39, "0uvomood68"}, {42, "0uvomood55"}, {43, "0uvomood32"}, {49, "0uvomood33"},
    {44, "0uvomood15"}, {45, "0uvomood45"}, {50, "0uvomood17"},
}};
// Both bounds must fit the table: 48 rows starting at 6 end at 6 + 47 = 53. The range checks below
// are what keep the table from being read outside its rows.
constexpr int kFirstIndex = 6;
constexpr int kLastIndex = 53;

const QString kUinSuffix = QStringLiteral("@uin.uvo");

using Access = IMContactHandle::SafeAccessAs<IIMContact>;

// Raw bytes by icon URL or, for a userpic, by the contact's pid. The decoded pictures and
// thumbnails can be made again from them.
QHash<QString, QByteArray>& iconData() {
    static QHash<QString, QByteArray> data;
    return data;
}

// Pictures decoded off the main thread as they came, by address.
QHash<QString, QImage>& decoded() {
    static QHash<QString, QImage> pictures;
    return pictures;
}

// Keyed by source and width, as in "somepid@90", so one picture can be kept in several sizes.
QHash<QString, QImage>& thumbnails() {
    static QHash<QString, QImage> cache;
    return cache;
}

// Pictures set for a contact, by yavId.
QHash<QString, QImage>& setPictures() {
    static QHash<QString, QImage> pictures;
    return pictures;
}

QString yavIdOf(const Buddy& buddy) {
    return buddy.buddyInfo().value(QStringLiteral("yavId")).toString();
}

} // namespace

// Builds each row's "status_N" and compares whole texts, so "status_18" gives 7, the second row.
// As real indexes start at 6, 0 can stand for not found.
int BuddyImage::statusIndexWithStatusId(const QString& kvimId) {
    for (int i = 0; i < int(kStatusTable.size()); ++i)
        if (kvimId == QStringLiteral("status_%1").arg(kStatusTable[i].kvim))
            return kFirstIndex + i;
    return 0;
}

QString BuddyImage::kvimStatusNameWithVavStatusId(int index) {
    if (index < kFirstIndex || index > kLastIndex)
        return QString(QLatin1String(""));
    return QStringLiteral("status_%1").arg(kStatusTable[index - kFirstIndex].kvim);
}

QString BuddyImage::moodIdWithStatus(int index) {
    if (index < kFirstIndex || index > kLastIndex)
        return QString(QLatin1String(""));
    return QString::fromLatin1(kStatusTable[index - kFirstIndex].mood);
}

// Several rows share a mood id and the first one wins, so the way back from an index may end
// elsewhere: index 12 has "0uvomood64", which row 1 has too, and the search returns 7.
int BuddyImage::statusIndexWithMoodId(const QString& moodId) {
    for (int i = 0; i < int(kStatusTable.size()); ++i)
        if (moodId == QLatin1String(kStatusTable[i].mood))
            return kFirstIndex + i;
    return 0;
}

// Goes through the index, so a shared mood id gives the KVIM id of its first row: "0uvomood64"
// becomes "status_18", not "status_22".
QString BuddyImage::kvimStatusIdWithMoodId(const QString& moodId) {
    const int index = statusIndexWithMoodId(moodId);
    return index ? kvimStatusNameWithVavStatusId(index) : QString(QLatin1String(""));
}

QImage BuddyImage::picture(const QString& name) {
    return uikit::Artwork::image(name);
}

bool BuddyImage::hasPicture(const QString& name) {
    return uikit::Artwork::contains(name);
}

// Settles a network and a state, joins them to a picture name and checks that the picture exists.
// The steps override one another in order, so a later one wins: raw presence, then invisible or
// unauthorized, then the external service, then the mood.
QString BuddyImage::statusImageNameForBuddy(Buddy& buddy, bool transparent) {
    const IMContactHandle handle = buddy.cim();
    if (handle.isNull())
        return {};
    const int type = buddy.type();
    const ContactAccount* account = ContactAccount::of(buddy.profile());
    const bool connected = account && account->isConnected();
    Access c(&handle);
    if (!c)
        return {};
    auto* kvim = dynamic_cast<IMMPContact*>(c.object());
    auto* uvo = dynamic_cast<IWIMContact*>(c.object());
    if (!kvim && !uvo)
        return {};

    static const QHash<int, QString> networks = {{2, QStringLiteral("fb")},    {4, QStringLiteral("gtalk")},
                                                 {5, QStringLiteral("phone")}, {8, QStringLiteral("kvim")},
                                                 {9, QStringLiteral("pvx")},   {10, QStringLiteral("vk")}};
    // A type outside the map falls back to the protocol of the contact object itself.
    QString network = networks.value(type, kvim ? QStringLiteral("kvim") : QStringLiteral("uvo"));
    QString state;
    if (uvo) {
        // Without a connected account the last known state is not used: the contact counts as
        // offline. The KVIM branch does the same with status 0.
        const QString raw = connected ? uvo->state() : QStringLiteral("offline");
        state = raw == QLatin1String("mobile") ? QStringLiteral("online") : raw;
        if (uvo->userType() == QLatin1String("interop"))
            network = QStringLiteral("kvim");
    } else {
        const quint32 status = connected ? kvim->status() : 0;
        // Contacts with this suffix show the UVO pictures for the statuses 0 to 3; from 4 on they
        // keep the network chosen above.
        if (c->uid().endsWith(kUinSuffix) && status < 4)
            network = QStringLiteral("uvo");
        static const char* plain[] = {"offline", "online", "away", "dnd", "invisible", "chat"};
        if (status <= 5) {
            state = QLatin1String(plain[status]);
        } else {
            // Statuses above 5 are extended ones, which the profile translates to a status index.
            // The text after the seven characters of "status_" is padded to two digits, so
            // "status_7" gives "x07". An unknown status gives an empty id and so "x00".
            auto* profile = dynamic_cast<IMMPProfile*>(c->profile());
            const int index = profile ? profile->extStatusIndex(status) : 0;
            const QString id = kvimStatusNameWithVavStatusId(index);
            state = QStringLiteral("x%1").arg(id.mid(7).toInt(), 2, 10, QLatin1Char('0'));
        }
    }
    if (c->isInvisible())
        state = QStringLiteral("invisible");
    else if (c->hasFlag(ContactFlags::Temporary | ContactFlags::AwaitingAuth))
        state = QStringLiteral("unauth");

    if (uvo) {
        const QString ext = uvo->extType();
        static const QHash<QString, QString> services = {{QStringLiteral("gtalk"), QStringLiteral("gtalk")},
                                                         {QStringLiteral("studivz"), QStringLiteral("vz")},
                                                         {QStringLiteral("pelnovo"), QStringLiteral("pvx")},
                                                         {QStringLiteral("facebook"), QStringLiteral("fb")},
                                                         {QStringLiteral("vk"), QStringLiteral("vk")}};
        if (services.contains(ext)) {
            network = services.value(ext);
            // A contact of an external service is drawn as online unless it is offline; only gtalk
            // also keeps idle and away.
            const bool keeps = state == QLatin1String("offline") ||
                               (ext == QLatin1String("gtalk") &&
                                (state == QLatin1String("idle") || state == QLatin1String("away")));
            if (!keeps)
                state = QStringLiteral("online");
        }
        if (state == QLatin1String("occupied"))
            state = QStringLiteral("dnd");
        else if (state == QLatin1String("unknown"))
            state = QStringLiteral("unauth");
        const QString mood = uvo->moodIcon();
        // The shortest mood id in the table, such as "0uvomood0", has 9 characters, so shorter
        // texts need no search. A known mood replaces both state and network, as its picture is a
        // KVIM one; an unknown mood leaves them alone.
        if (mood.size() >= 9) {
            const QString id = kvimStatusIdWithMoodId(mood);
            if (!id.isEmpty()) {
                state = QStringLiteral("x%1").arg(id.mid(7).toInt(), 2, 10, QLatin1Char('0'));
                network = QStringLiteral("kvim");
            }
        }
        // Has to come after the service step, which still tells idle from away. An idle gtalk
        // contact thus ends as "status_gtalk_away".
        if (state == QLatin1String("idle"))
            state = QStringLiteral("away");
    }

    const QString suffix = transparent ? QStringLiteral("_tr") : QString();
    // An SMS contact has a single picture whatever its state or network.
    auto nameFor = [&](const QString& s) -> QString {
        if (type == Buddy::KindSms)
            return QStringLiteral("status_phone") + suffix;
        if (s.isEmpty())
            return QStringLiteral("status_%1_online%2").arg(network, suffix);
        return QStringLiteral("status_%1_%2%3").arg(network, s, suffix);
    };
    QString name = nameFor(state);
    if (hasPicture(name))
        return name;
    // A state without a picture falls back to the network's online picture, and the name is empty
    // when that is absent too.
    name = nameFor(QStringLiteral("online"));
    return hasPicture(name) ? name : QString();
}

QImage BuddyImage::calculateStatusImageForBuddy(Buddy& buddy, bool transparent) {
    const QString name = statusImageNameForBuddy(buddy, transparent);
    return name.isEmpty() ? QImage() : picture(name);
}

QString BuddyImage::stateImageNameForBuddy(Buddy& buddy) {
    if (buddy.type() != Buddy::KindKvim)
        return {};
    const IMContactHandle handle = buddy.cim();
    Access c(&handle);
    auto* kvim = c ? dynamic_cast<MMPContact*>(c.object()) : nullptr;
    // The network sends an X-status as status 4 with the status's address.
    if (!kvim || kvim->status() != 4)
        return {};
    const QString uri = kvim->statusUri();
    static const QStringList plain{QStringLiteral("status_online"), QStringLiteral("status_dnd"),
                                   QStringLiteral("status_chat")};
    if (!uri.startsWith(QLatin1String("status_")) || plain.contains(uri))
        return {};
    // Only a plain number after "status_" is accepted. It is padded to two digits, so 7 asks for
    // "TivraX07" and 12 for "TivraX12".
    bool ok = false;
    const uint number = uri.mid(7).toUInt(&ok);
    if (!ok)
        return {};
    const QString name = QStringLiteral("TivraX%1").arg(number, 2, 10, QLatin1Char('0'));
    return hasPicture(name) ? name : QString();
}

QImage BuddyImage::stateImageForBuddy(Buddy& buddy) {
    const QString name = stateImageNameForBuddy(buddy);
    return name.isEmpty() ? QImage() : picture(name);
}

// Works from the info map alone and needs no contact node. For service "facebook" and state "idle"
// it tries "status_fb_away", then "status_uvo_away", and ends at the offline picture. The artwork
// is asked for the bare name; ".png" is added only to the result.
QString BuddyImage::stateImageNameUsingBuddyInfo(const QVariantMap& info) {
    const QString id = info.value(QStringLiteral("yavId")).toString();
    if (id.startsWith(QLatin1Char('+'))) {
        return QStringLiteral("status_phone.png");
    }
    QString state = info.value(QStringLiteral("state")).toString();
    if (state.isEmpty() || state == QLatin1String("mobile")) {
        state = QStringLiteral("online");
    } else if (state == QLatin1String("idle")) {
        state = QStringLiteral("away");
    }
    static const QHash<QString, QString> services{{QStringLiteral("facebook"), QStringLiteral("fb")},
                                                  {QStringLiteral("gtalk"), QStringLiteral("gtalk")},
                                                  {QStringLiteral("studivz"), QStringLiteral("vz")},
                                                  {QStringLiteral("pelnovo"), QStringLiteral("pvx")},
                                                  {QStringLiteral("vk"), QStringLiteral("vk")}};
    const QString service = services.value(info.value(QStringLiteral("service")).toString().toLower());
    // A network without pictures of its own, or a state without one, shows the UVO picture.
    for (const QString& network : {service, QStringLiteral("uvo")}) {
        const QString name = QStringLiteral("status_%1_%2").arg(network, state);
        if (!network.isEmpty() && hasPicture(name)) {
            return name + QStringLiteral(".png");
        }
    }
    // A state the pictures do not know is no claim of being reachable.
    return QStringLiteral("status_uvo_offline.png");
}

QImage BuddyImage::imageForStateUsingBuddy(const QVariantMap& info) {
    return picture(stateImageNameUsingBuddyInfo(info));
}

// Each condition alone rules the icon out: no accessible node, a contact that is not a KVIM one, a
// uid with the UIN suffix, or no voice.
QString BuddyImage::capabilityIconNameForBuddy(const Buddy& buddy, bool transparent) {
    const IMContactHandle handle = buddy.cim();
    Access c(&handle);
    if (!c || !dynamic_cast<IMMPContact*>(c.object()) || c->uid().endsWith(kUinSuffix) || !c->voice())
        return {};
    return transparent ? QStringLiteral("capability_phone_tr") : QStringLiteral("capability_phone");
}

QImage BuddyImage::capabilityIconForBuddy(const Buddy& buddy, bool transparent) {
    const QString name = capabilityIconNameForBuddy(buddy, transparent);
    return name.isEmpty() ? QImage() : picture(name);
}

QImage BuddyImage::defaultAvatar(int width) {
    const QImage image = picture(QStringLiteral("ava_mono"));
    return width > 0 ? thumbnailForImage(image, width) : image;
}

QImage BuddyImage::thumbnailForImage(const QImage& image, int width) {
    if (image.isNull() || width <= 0)
        return {};
    // The sides are scaled independently, so a 200 x 100 picture is squeezed into the square. The
    // fill is needed because a new QImage holds undefined pixels, which would show through
    // transparent parts of the picture.
    QImage square(width, width, QImage::Format_ARGB32_Premultiplied);
    square.fill(Qt::transparent);
    QPainter p(&square);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(QRect(0, 0, width, width), image);
    return square;
}

// Tries the thumbnail, then the decoded picture, then decodes the bytes on the spot. Only the
// thumbnail is stored, so after an on-the-spot decode another width decodes again. The default
// avatar is returned without being stored under the URL.
QImage BuddyImage::cachedImageForBuddyIconURL(const QString& url, int width) {
    const QString key = url + QLatin1Char('@') + QString::number(width);
    if (auto it = thumbnails().constFind(key); it != thumbnails().constEnd())
        return *it;
    const QByteArray bytes = iconData().value(url);
    QImage image = decoded().value(url);
    if (image.isNull() && !bytes.isEmpty()) {
        image = uikit::decodeNetworkPicture(bytes, KVUserpicsController::pictureLimits()).image;
    }
    if (image.isNull())
        return defaultAvatar(width);
    image = thumbnailForImage(image, width);
    thumbnails().insert(key, image);
    return image;
}

// The order of the sources is the rule here: the set picture, the downloaded bytes, the info's own
// bytes, then the default. A download is queued only for a Buddy owned by a shared pointer, since
// the queue needs a weak one; the const is cast away because the finished download updates the
// contact's info.
QImage BuddyImage::imageForBuddy(const Buddy& buddy, int width) {
    // The picture the user chose is newer than any icon the server still names.
    if (const QString yavId = yavIdOf(buddy); !yavId.isEmpty()) {
        if (auto it = setPictures().constFind(yavId); it != setPictures().constEnd())
            return width > 0 && it->size() != QSize(width, width) ? thumbnailForImage(*it, width) : *it;
    }
    const QString url = buddy.buddyInfo().value(QStringLiteral("buddyIcon")).toString();
    if (!url.isEmpty() && iconData().contains(url))
        return cachedImageForBuddyIconURL(url, width);
    // The signed-in user's own icon bytes, as the server or a new own picture gave them.
    if (const QByteArray own = buddy.buddyInfo().value(QStringLiteral("_iconData")).toByteArray();
        !own.isEmpty()) {
        // This result is not cached, so the bytes are decoded at each call. Bytes that are no
        // picture fall through to the steps below.
        const QImage image = uikit::decodeNetworkPicture(own, KVUserpicsController::pictureLimits()).image;
        if (!image.isNull())
            return width > 0 ? thumbnailForImage(image, width) : image;
    }
    // Only downloaded bytes or the bundled default: a "buddyIcon" naming a local file is never read.
    if (url.isEmpty() || url == kDefaultAvatarIcon)
        return defaultAvatar(width);
    // Not at hand yet: fetched with the others asked for meanwhile, announced when it came.
    if (const std::shared_ptr<Buddy> owner = std::const_pointer_cast<Buddy>(buddy.weak_from_this().lock()))
        queueDownload(owner, url);
    return defaultAvatar(width);
}

namespace {
// The weak pointer lets a contact go away while its icon is queued or on its way; the result is
// then dropped.
struct Download {
    std::weak_ptr<Buddy> buddy;
    QString url;
};
QList<Download>& queue() {
    static QList<Download> q;
    return q;
}
// Empty until setDownloadsAllowed is called, and an empty function counts as not allowed.
std::function<bool()>& downloadsAllowed() {
    static std::function<bool()> allowed;
    return allowed;
}
// Holds the single delayed call, so a new ask takes the place of the one pending.
platform::ScopedDelayedCall& pendingFetch() {
    static platform::ScopedDelayedCall call;
    return call;
}
// Made at first use with the application object as its parent, so the QCoreApplication must exist
// by then.
QNetworkAccessManager* network() {
    static QNetworkAccessManager* manager = new QNetworkAccessManager(qApp);
    return manager;
}
bool fetchable(const QUrl& url) {
    if (url.scheme() == QLatin1String("https"))
        return true;
    return url.scheme() == QLatin1String("http") && QHostAddress(url.host()).isLoopback();
}
} // namespace

void BuddyImage::queueDownload(const std::shared_ptr<Buddy>& buddy, const QString& url) {
    if (!buddy || url.isEmpty() || url == kDefaultAvatarIcon || isURLInQueue(url) || iconData().contains(url))
        return;
    if (!fetchable(QUrl(url))) {
        // An address that may not be fetched ends at once as a failed download. The contact then
        // carries the default icon's name, so its next ask stops before the queue.
        onIconDownloaded(buddy, url, {}, true);
        return;
    }
    // The newest stands in front and the oldest is dropped from the back: a ninth ask pushes out
    // the first. A dropped contact still has its URL and is queued again when its picture is next
    // asked for.
    queue().prepend({buddy, url});
    while (queue().size() > kQueueLimit)
        queue().removeLast();
    pendingFetch() = platform::Clock::instance().callAfter(kFetchDelayMs, nullptr, [] { fetchImages(); });
}

QStringList BuddyImage::queuedUrls() {
    QStringList urls;
    // The const view keeps the loop from detaching the shared list, which would copy it.
    for (const Download& d : std::as_const(queue()))
        urls << d.url;
    return urls;
}

bool BuddyImage::isURLInQueue(const QString& url) {
    return queuedUrls().contains(url);
}

void BuddyImage::setDownloadsAllowed(std::function<bool()> allowed) {
    downloadsAllowed() = std::move(allowed);
}

void BuddyImage::fetchImages() {
    // Without a connected account the queue waits for the next call.
    if (queue().isEmpty() || !downloadsAllowed() || !downloadsAllowed()())
        return;
    // Empties the queue before the first request starts, so asks made from here on form a batch of
    // their own.
    const QList<Download> batch = std::exchange(queue(), {});
    for (const Download& d : batch) {
        QNetworkRequest request{QUrl(d.url)};
        // Qt's transfer timeout ends a transfer that stalls; the byte and time limits for the
        // reply go to boundReply.
        request.setTransferTimeout(kIconTimeoutMs);
        QNetworkReply* reply = network()->get(request);
        platform::boundReply(reply, {kMaxIconBytes, kIconTimeoutMs});
        // The download is captured by value because the batch is gone when the reply finishes. The
        // reply must not be deleted directly inside its own signal, hence deleteLater.
        QObject::connect(reply, &QNetworkReply::finished, reply, [reply, d] {
            reply->deleteLater();
            const QByteArray bytes =
                reply->error() == QNetworkReply::NoError ? reply->readAll() : QByteArray();
            // An error and an empty body part ways here: both put the default icon in place, but
            // only the empty body, with failed false, also posts the change.
            if (bytes.isEmpty()) {
                if (auto buddy = d.buddy.lock())
                    onIconDownloaded(buddy, d.url, bytes, reply->error() != QNetworkReply::NoError);
                return;
            }
            // Decoded off the main thread; what is no picture of ours leaves the default in its place.
            uikit::decodeNetworkPictureLater(bytes, KVUserpicsController::pictureLimits(), network(),
                                             [d, bytes](const uikit::NetworkPicture& picture) {
                                                 auto buddy = d.buddy.lock();
                                                 if (!buddy)
                                                     return;
                                                 if (picture.isNull()) {
                                                     onIconDownloaded(buddy, d.url, {}, false);
                                                     return;
                                                 }
                                                 // The order matters: setIconData drops the decoded
                                                 // picture of the URL, so the new one goes in
                                                 // afterwards. The call to onIconDownloaded stores
                                                 // the same bytes again, which setIconData ignores,
                                                 // so the decoded picture survives.
                                                 setIconData(d.url, bytes);
                                                 decoded().insert(d.url, picture.image);
                                                 onIconDownloaded(buddy, d.url, bytes, false);
                                             });
        });
    }
}

void BuddyImage::onIconDownloaded(const std::shared_ptr<Buddy>& buddy, const QString& url,
                                  const QByteArray& bytes, bool failed) {
    if (!buddy)
        return;
    if (failed || bytes.isEmpty()) {
        // The bundled default from now on: later asks for this contact queue nothing.
        buddy->updateInfo({{QStringLiteral("buddyIcon"), kDefaultAvatarIcon}});
        if (failed)
            return;
    } else {
        setIconData(url, bytes);
        // Without this the picture set by hand would go on hiding the new icon, as imageForBuddy
        // looks there first.
        setPictures().remove(yavIdOf(*buddy));
        buddy->updateInfo({{QStringLiteral("buddyIcon"), url}});
    }
    platform::NotificationCenter::instance().post(kBuddyIconChangedNotification, nullptr,
                                                  {{QStringLiteral("buddy"), QVariant::fromValue(buddy)}});
}

void BuddyImage::setIconData(const QString& url, const QByteArray& bytes) {
    // Equal bytes change nothing, which keeps the decoded picture and thumbnails made from them.
    // Empty bytes are ignored too and do not remove an earlier entry.
    if (url.isEmpty() || bytes.isEmpty() || iconData().value(url) == bytes)
        return;
    iconData().insert(url, bytes);
    decoded().remove(url);
    // Drops each width of this source. The "@" in the prefix keeps a key "ab@90" from matching the
    // source "a". The loop moves on through the iterator erase returns, as the erased one is no
    // longer valid.
    for (auto it = thumbnails().begin(); it != thumbnails().end();)
        it = it.key().startsWith(url + QLatin1Char('@')) ? thumbnails().erase(it) : std::next(it);
}

void BuddyImage::setUserPic(const QByteArray& bytes, const Buddy& buddy) {
    // Kept like an icon's bytes, under the pid instead of a URL: its thumbnail is made again.
    setIconData(buddy.pid(), bytes);
}

// Shares the tables of the downloaded icons, with the pid in place of the URL. Unlike the icon
// lookup it gives a null picture, not the default avatar, and bytes that fail to decode are tried
// again at each call.
QImage BuddyImage::userPicForBuddy(const Buddy& buddy) {
    constexpr int kThumbnailWidth = 90;
    const QString pid = buddy.pid();
    if (pid.isEmpty() || !iconData().contains(pid))
        return {};
    const QString key = pid + QLatin1Char('@') + QString::number(kThumbnailWidth);
    if (auto it = thumbnails().constFind(key); it != thumbnails().constEnd())
        return *it;
    const QImage image =
        uikit::decodeNetworkPicture(iconData().value(pid), KVUserpicsController::pictureLimits()).image;
    if (image.isNull())
        return {};
    const QImage thumbnail = thumbnailForImage(image, kThumbnailWidth);
    thumbnails().insert(key, thumbnail);
    return thumbnail;
}

bool BuddyImage::hasIconData(const QString& url) {
    return iconData().contains(url);
}

// Only the bytes are archived, userpics under their pids included. Thumbnails and decoded pictures
// can be made from them; pictures set by hand are left out.
QVariantMap BuddyImage::encodeIconCache() {
    QVariantMap cache;
    for (auto it = iconData().cbegin(); it != iconData().cend(); ++it)
        cache.insert(it.key(), it.value());
    return {{QStringLiteral("iconDiskCache"), cache}};
}

// The derived tables are cleared along with the bytes, or old thumbnails would answer for the new
// ones. Entries without bytes are skipped, so hasIconData stays true only for real content.
// Pictures set by hand are untouched.
void BuddyImage::decodeIconCache(const QVariantMap& archive) {
    iconData().clear();
    decoded().clear();
    thumbnails().clear();
    const QVariantMap cache = archive.value(QStringLiteral("iconDiskCache")).toMap();
    for (auto it = cache.cbegin(); it != cache.cend(); ++it)
        if (const QByteArray bytes = it.value().toByteArray(); !bytes.isEmpty())
            iconData().insert(it.key(), bytes);
}

// The tables are static, so making an instance empties them for every user of the class, not just
// for itself.
BuddyImage::BuddyImage() {
    iconData().clear();
    decoded().clear();
    thumbnails().clear();
    settingWatch_ = QObject::connect(
        &platform::UserDefaults::standard(), &platform::UserDefaults::changed, [this](const QString& key) {
            if (key == QLatin1String("classicicons"))
                platform::NotificationCenter::instance().post(kStateIconPrefChangedNotification, this);
        });
}

BuddyImage::~BuddyImage() {
    // The connection has no receiver object that would end it, and its lambda holds this instance,
    // so it must be cut here before the instance is gone.
    QObject::disconnect(settingWatch_);
}

void BuddyImage::setImage(const QImage& image, const Buddy& buddy) {
    const QString yavId = yavIdOf(buddy);
    if (image.isNull() || yavId.isEmpty())
        return;
    setPictures().insert(yavId, image);
}

// The icon bytes stay, as they would have to be downloaded again, and the other tables refill from
// them on demand. A picture set by hand is lost, and its contact falls back to the next source.
void BuddyImage::onMemoryWarningReceived() {
    thumbnails().clear();
    setPictures().clear();
    decoded().clear();
}
