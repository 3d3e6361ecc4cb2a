// One node of a KVIM profile's contact tree: a contact (uid = its address, "number@phone" for a phone
// contact), a conference, or a group (server group, or one of the profile's local groups). Made and
// changed on "mpl" by the profile and the KVIM adapter; other threads go through its IMContactHandle.
#pragma once

#include "mprotolib/improfileslib/imcontact.h"
#include "mprotolib/improfileslib/mmp/immpcontact.h"
#include "mprotolib/improfileslib/mmp/mmpchat.h"
#include "mprotolib/mmp/mmpstatuscodes.h"

#include <QSharedData>
#include <memory>

class MMPProfile;

// The fields a contact seldom has: its card's phones, the status texts of an online contact, its client,
// micropost and location. They live apart, made when one is set, so that a contact read from the file at
// start (offline, none of them) holds one pointer for them.
struct MMPContactExtras : QSharedData {
    QMString anketaPhones;
    QMString statusUri;
    QMString statusTitle;
    QMString statusDesc;
    QMString userAgent;
    QMString blogStatus;
    QMByteArray field18;
    double latitude = 0;
    double longitude = 0;

    // Every field equal, a null text only to a null one.
    bool sameAs(const MMPContactExtras& other) const;
};

// The profile's own groups, which the server does not list.
enum class MMPGroupRole : quint8 { None = 0, NotInList = 1, Conferences = 2, Phones = 3 };

class MMPContact : public IMContact<IMMPContact, MMPProfile, MMPContact> {
public:
    explicit MMPContact(MMPProfile* profile);
    MMPContact(const MMPContact& other);
    ~MMPContact() override;

    // The address a phone contact gets: "%1@phone" with the first of its numbers.
    static QMString phoneUid(const QMString& phones);
    static QMString firstPhone(const QMString& phones);

    // IIMContact
    void clear() override;
    QMString uid() const override;
    void setUid(const QMString& uid) override { email_ = uid; }
    bool isOffline() const override { return status_ == quint32(MPL::MMPStatusCode::Offline); }
    bool voice() const override { return voice_; }
    bool video() const override { return video_; }
    double latitude() const override { return extras().latitude; }
    double longitude() const override { return extras().longitude; }
    QMString phones() const override { return phones_; }
    bool isGroup() const override;

    // IMMPContact
    QMString email() const override { return email_; }
    quint32 status() const override { return status_; }
    QMString statusTitle() const override { return extras().statusTitle; }
    QMString blogStatus() const override { return extras().blogStatus; }
    QMString anketaPhones() const override { return extras().anketaPhones; }
    int serverPos() const override { return groupIndex(); }
    MPL::MMPContactInfo& contactInfo() override;
    MMPChat* chat() override;
    bool hasMmpFlag(quint32 mask) const override { return (mmpFlags_ & mask) != 0; }
    void addMmpFlags(quint32 f) override { mmpFlags_ |= f; }
    void removeMmpFlags(quint32 f) override { mmpFlags_ &= ~f; }
    quint32 kvimFlags() const override { return kvimFlags_; }

    // IMContactBase
    IMContactHandle createEmptyContact() const override;
    // The stored form. readStoredForm reads what serialize writes, field for field: change them together.
    void serialize(QMExtDataStream& stream) override;
    bool readStoredForm(StoredFields& object) override;

    // Changes the status: a different value marks Changed; from 0 to another value sets CameOnline,
    // any other change clears it; 0 also ends typing.
    void setStatus(quint32 status);
    // Offline with no status texts and no call capabilities.
    void setOffline();

    void setEmail(const QMString& e) { email_ = e; }
    qint32 groupId() const { return groupId_; }
    void setGroupId(qint32 id) { groupId_ = id; }
    void setKvimFlags(quint32 f) { kvimFlags_ = f; }
    void addKvimFlags(quint32 f) { kvimFlags_ |= f; }
    void removeKvimFlags(quint32 f) { kvimFlags_ &= ~f; }
    // The group index in the top 8 bits of kvimFlags.
    int groupIndex() const { return int(kvimFlags_ >> KvimFlags::kGroupIndexShift); }
    void setGroupIndex(int index);
    quint32 serverKvimFlags() const { return serverKvimFlags_; }
    void setServerKvimFlags(quint32 f) { serverKvimFlags_ = f; }
    quint32 id() const { return id_; }
    void setId(quint32 id) { id_ = id; }
    quint32 id1() const { return id1_; }
    void setId1(quint32 v) { id1_ = v; }
    quint32 id2() const { return id2_; }
    void setId2(quint32 v) { id2_ = v; }
    quint32 time() const { return time_; }
    void setTime(quint32 v) { time_ = v; }
    quint32 comSupport() const { return comSupport_; }
    void setComSupport(quint32 v) { comSupport_ = v; }
    void setPhones(const QMString& phones) { phones_ = phones; }
    void setAnketaPhones(const QMString& phones) { setExtra(&MMPContactExtras::anketaPhones, phones); }
    QMString statusUri() const { return extras().statusUri; }
    void setStatusUri(const QMString& s) { setExtra(&MMPContactExtras::statusUri, s); }
    void setStatusTitle(const QMString& s) { setExtra(&MMPContactExtras::statusTitle, s); }
    QMString statusDesc() const { return extras().statusDesc; }
    void setStatusDesc(const QMString& s) { setExtra(&MMPContactExtras::statusDesc, s); }
    QMString userAgent() const { return extras().userAgent; }
    void setUserAgent(const QMString& s) { setExtra(&MMPContactExtras::userAgent, s); }
    void setBlogStatus(const QMString& s) { setExtra(&MMPContactExtras::blogStatus, s); }
    QMByteArray field18() const { return extras().field18; }
    void setField18(const QMByteArray& b) { setExtra(&MMPContactExtras::field18, b); }
    void setVoice(bool v) { voice_ = v; }
    void setVideo(bool v) { video_ = v; }
    void setLatitude(double v) { setExtra(&MMPContactExtras::latitude, v); }
    void setLongitude(double v) { setExtra(&MMPContactExtras::longitude, v); }
    bool unicodeName() const { return unicodeName_; }
    void setUnicodeName(bool v) { unicodeName_ = v; }
    // -1 unknown, else the card's sex code.
    int sex() const { return sex_; }
    void setSex(int s) { sex_ = s; }
    quint32 mmpFlags() const { return mmpFlags_; }
    MMPGroupRole groupRole() const { return role_; }
    void setGroupRole(MMPGroupRole role) { role_ = role; }
    bool isLocalGroup() const { return role_ != MMPGroupRole::None || hasFlag(ContactFlags::LocalGroup); }

    // Copies every server-list field of `other` (the template of an entry) into this node. When the two
    // differ at most in those fields, this node shares the template's record of seldom-set fields.
    void assignListFields(const MMPContact& other);
    // Makes `record` this node's record of seldom-set fields, or this node take `record` when both hold
    // the same values. A list's template called so for each entry keeps one record for entries that
    // follow each other with equal fields (offline contacts, each with the same status address), and
    // assignListFields hands it on, so such contacts share one record instead of a copy each.
    void shareExtras(QSharedDataPointer<MMPContactExtras>& record);

private:
    // After reading the stored form.
    void forgetSessionState();
    const MMPContactExtras& extras() const;
    // Stores `value` in the seldom-set fields; a value equal to a new node's makes none when there are none.
    template <typename T>
    void setExtra(T MMPContactExtras::*field, const T& value) {
        if (!extras_.constData()) {
            if (isUnset(value))
                return;
            extras_ = new MMPContactExtras;
        }
        if (!(extras_.constData()->*field == value) || isUnset(value) != isUnset(extras_.constData()->*field))
            extras_.data()->*field = value;
    }
    static bool isUnset(const QMString& v) { return v.isNull(); }
    static bool isUnset(const QMByteArray& v) { return v.isNull(); }
    static bool isUnset(double v) { return v == 0; }

    // The fields a list's merge writes come first, together (see IMContactBase).
    MMPGroupRole role_ = MMPGroupRole::None;
    bool voice_ = false;
    bool video_ = false;
    bool unicodeName_ = false;
    int sex_ = -1;
    QMString email_;
    qint32 groupId_ = 0;
    quint32 kvimFlags_ = 0;
    quint32 serverKvimFlags_ = 0;
    quint32 id_ = 0;
    quint32 id1_ = 0;
    quint32 id2_ = 0;
    quint32 time_ = 0;
    quint32 comSupport_ = 0;
    quint32 status_ = quint32(MPL::MMPStatusCode::Offline);
    quint32 mmpFlags_ = 0;
    QMString phones_;
    QSharedDataPointer<MMPContactExtras> extras_; // null while none is set; shared with copies until changed
    std::shared_ptr<MPL::MMPContactInfo> contactInfo_; // shared with copies
    std::shared_ptr<MMPChat> chat_;                    // shared with copies
};
