// One request at a time to the maps web service: static map and street view images, reverse geocoding,
// nearby places, keyword search, walking distances and place details. Images arrive as files in the
// location folder (a file once fetched is served from disk again) or as pictures kept in memory; the
// other replies arrive as bytes. Only a 2xx answer that decodes as a picture is ever stored. Main thread.
#pragma once

#include "Classes/location/locationbase.h"
#include "Classes/location/placeitem.h"
#include "Classes/uikit/images/networkimage.h"
#include "platform/foundation/queues.h"

#include <QHash>
#include <QImage>
#include <QPointer>
#include <QSizeF>

class MCHttpRequest;

enum class MapsRequestKind : int {
    None = 0,
    StaticMap = 1,
    StreetView = 2,
    Address = 3,
    Places = 4,
    PlacesSearch = 5,
    Distance = 6,
    PlaceItemInfo = 7,
};
QString mapsRequestKindName(MapsRequestKind kind);

// Domain of the errors that this service reports itself (the HTTP client's have theirs).
inline const QString kMapsServiceErrorDomain = QStringLiteral("GoogleMapsService");

class MILocationGMResponseDelegate {
public:
    virtual ~MILocationGMResponseDelegate() = default;
    virtual void onGMResponse(const QString& fileName) = 0;
    virtual void onGMError(const LocationError& error) = 0;
    // Optional answers: a delegate that takes them says so.
    virtual bool answersImage() const { return false; }
    virtual void onGMResponseImage(const QImage&) {}
    virtual void onGMResponseData(const QByteArray&) {}
};

// Pictures kept in memory under their would-be file path.
class MCLocationFileCacheManager {
public:
    QImage cacheFileWithImage(const QString& key, const QImage& image);
    QImage cacheFileWithData(const QString& key, const QByteArray& bytes);
    QImage isFileCached(const QString& key) const { return images_.value(key); }

private:
    QHash<QString, QImage> images_;
};

class MCLocationGoogleMapsService : public MCLocationBaseClass {
    Q_OBJECT
public:
    // Largest answer taken: pictures (whatever size is asked), then JSON replies.
    static constexpr qint64 kMaxImageBytes = 8 * 1024 * 1024;
    static constexpr qint64 kMaxDataBytes = 2 * 1024 * 1024;
    // What a picture's pixel may weigh at worst: a PNG stored uncompressed at 16 bits a channel with
    // alpha (no format the service sends packs a pixel into more).
    static constexpr qint64 kWorstBytesPerPixel = 8;
    // Room for what a picture carries beside its pixels: headers, a colour profile, text chunks and an
    // uncompressed PNG's filter byte at the start of each row.
    static constexpr qint64 kPictureOverheadBytes = 64 * 1024;
    // No picture's cap is below this: for a message's small map the pixels' share would leave little
    // room for what the service may add (an embedded colour profile alone can take tens of KiB).
    static constexpr qint64 kMinPictureBytes = 256 * 1024;
    // The most a picture of `size` pixels may weigh: kWorstBytesPerPixel for each pixel and
    // kPictureOverheadBytes, at least kMinPictureBytes and at most kMaxImageBytes. The service's real
    // pictures are far smaller (a 640 by 640 map of noise is 1.2 MB as PNG or JPEG; its cap is 3.2 MiB).
    static qint64 maxPictureBytes(QSizeF size);
    // Where the service's JSON answers (places, geocoding) are read, off the main thread: one worker, in
    // the order they came.
    static platform::OperationQueue& answerReaders();
    // After a picture failed (past its cap or its time, an error page, no picture), the same picture is
    // not asked for again for this long, doubled at each further failure up to the last figure; until
    // then it fails at once with the error it failed with.
    static constexpr qint64 kFirstRetryMs = 10 * 1000;
    static constexpr qint64 kLongestRetryMs = 2 * 60 * 1000;
    // What the service's pictures may be: the formats it draws maps in, at most 2048 pixels a side
    // (its largest map, 640 points at scale 2, is 1280).
    static uikit::NetworkPictureLimits pictureLimits();

    MCLocationGoogleMapsService();
    ~MCLocationGoogleMapsService() override;

    LocStatus getStaticMap(LocationCoordinate c, QSizeF size, const QString& color,
                           MILocationGMResponseDelegate* d);
    LocStatus getStaticMap(LocationCoordinate c, MILocationGMResponseDelegate* d);
    // A map of another zoom than the settings' (the map screen's own zooming).
    // `mapType` adds "maptype" when not empty (satellite, hybrid).
    LocStatus getStaticMap(LocationCoordinate c, QSizeF size, int zoom, const QString& markers,
                           const QString& mapType, MILocationGMResponseDelegate* d);
    LocStatus getStreetViewImage(LocationCoordinate c, QSizeF size, int heading, int fov, int pitch,
                                 MILocationGMResponseDelegate* d);
    LocStatus getStreetViewImage(LocationCoordinate c, MILocationGMResponseDelegate* d);
    LocStatus getStreetViewImage(LocationCoordinate c, int course, MILocationGMResponseDelegate* d);
    LocStatus getAddressByLocation(LocationCoordinate c, MILocationGMResponseDelegate* d);
    LocStatus getPlaces(LocationCoordinate c, MILocationGMResponseDelegate* d);
    LocStatus searchPlacesByKeywords(LocationCoordinate c, const QString& keywords,
                                     MILocationGMResponseDelegate* d);
    LocStatus getDistance(LocationCoordinate origin, const PlaceList& targets,
                          MILocationGMResponseDelegate* d);
    LocStatus getPlacesItemInfoByReferenceId(const QString& reference, MILocationGMResponseDelegate* d);

    bool isQuerying() const;
    LocStatus cancelRequest();
    void freeDataBeforeDestroy();

    bool isFilePersistent() const { return persistent_; }
    void setIsFilePersistent(bool on) { persistent_ = on; }
    bool shouldCacheFileInMemory() const { return inMemory_; }
    void setShouldCacheFileInMemory(bool on) { inMemory_ = on; }
    int responseStatusCode() const { return status_; }
    MapsRequestKind requestKind() const { return kind_; }
    // The address of the last request started (tests and logs read it).
    QString lastRequestUrl() const { return lastUrl_; }

    // Escapes one query value: everything but letters, digits, "-._~", "," and ":".
    static QString escapeValue(const QString& value);
    static QString staticMapFileName(LocationCoordinate c);
    static QString streetViewFileName(LocationCoordinate c, int heading, int fov, int pitch, bool inMemory);

private:
    using Pairs = QList<QPair<QString, QString>>;
    static QString query(const Pairs& pairs);
    LocStatus begin(MILocationGMResponseDelegate* d, MapsRequestKind kind);
    LocStatus imageRequest(const QString& url, const QString& fileName, QSizeF size);
    LocStatus dataRequest(const QString& url, bool carriesKey);
    LocStatus start(const QString& url, qint64 maxBytes);
    void onFinished(MCHttpRequest* request);
    void onPicture(const uikit::NetworkPicture& picture, bool stored, const QString& fullPath,
                   const QString& fileName);
    void report(int errorCode);
    // Notes how the picture of the running request ended: a failure keeps it from being asked again
    // for a while, a picture clears that.
    void pictureFailed(const LocationError& error);
    void pictureArrived();

    MapsRequestKind kind_ = MapsRequestKind::None;
    // A picture being decoded counts as a request still running; a cancel drops its answer.
    bool decoding_ = false;
    int generation_ = 0;
    int status_ = 0;
    QPointer<MCHttpRequest> request_;
    QString fileName_;
    QString fullPath_;
    QString lastUrl_;
    // The address of the picture being fetched or decoded (empty for other requests).
    QString pictureUrl_;
    MCLocationFileCacheManager cache_;
    MILocationGMResponseDelegate* delegate_ = nullptr;
    bool persistent_ = true;
    bool inMemory_ = false;
};
