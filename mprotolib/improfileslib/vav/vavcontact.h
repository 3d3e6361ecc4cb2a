// One node of a UVO account's contact tree: a buddy (uid = its yavId) or a group (uid "group_" and its
// name). Made and changed on "mpl" by the profile and the web IM adapter; other threads go through its
// IMContactHandle. Its stored form is one block of the account's contact-list file.
#pragma once

#include "mprotolib/improfileslib/imcontact.h"
#include "mprotolib/improfileslib/vav/iwimcontact.h"

#include <memory>

class VAVProfile;

// Why a state changes; 1, 5 and 6 are what the server said and are remembered.
enum class VAVStateReason : int {
    ListLoaded = 1,
    Cleared = 3,
    Stored = 4,
    Presence = 5,
    Merge = 6,
    AllOffline = 7,
    SearchResult = 8,
    Restored = 9
};

class VAVContact : public IMContact<IWIMContact, VAVProfile, VAVContact> {
public:
    explicit VAVContact(VAVProfile* profile);
    VAVContact(const VAVContact& other) = default;
    ~VAVContact() override = default;

    // The mail domains that mark an interop contact ("@example.test", ...), from the configuration.
    static void setInteropDomains(const QStringList& domains);

    // IIMContact
    void clear() override;
    QMString displayName() const override;
    QMString uid() const override;
    void setUid(const QMString& uid) override { yavId_ = uid; }
    bool isOffline() const override { return state_ == QLatin1String("offline"); }
    bool voice() const override { return voice_; }
    bool video() const override { return video_; }
    double latitude() const override { return latitude_; }
    double longitude() const override { return longitude_; }
    QMString phones() const override { return phones_; }
    bool isGroup() const override;

    // IWIMContact
    int groupId() const override { return groupId_; }
    QMString yavId() const override { return yavId_; }
    QMString displayId() const override { return displayId_; }
    QMString friendly() const override { return friendly_; }
    QMString state() const override { return state_; }
    QMString userType() const override { return userType_; }
    QMString service() const override { return service_; }
    QMString smsNumber() const override { return smsNumber_; }
    QMString nonBuddy() const override { return nonBuddy_; }
    QMString anketaPhones() const override { return anketaPhones_; }
    QMString workNumber() const override { return workNumber_; }
    QMString phoneNumber() const override { return phoneNumber_; }
    QMString moodIcon() const override { return moodIcon_; }
    QMString moodTitle() const override { return moodTitle_; }
    QMString statusMsg() const override { return statusMsg_; }
    bool isInterop() const override;
    bool ignored() const override { return ignored_; }
    bool allowed() const override { return allowed_; }
    bool blocked() const override { return blocked_; }
    void updatePermitFlags() override;
    IMContactHandle contactFromYavId(const QMString& yavId) const override { return contactFromUid(yavId); }
    QMString extType() const override { return extType_; }
    IWIMProfile* p() const override;
    QMString lastServerState() const override { return lastServerState_; }
    bool hasPhoneNumber(const QMString& number) const override;

    // IMContactBase
    IMContactHandle createEmptyContact() const override;
    // The stored form. readStoredForm reads what serialize writes, field for field: change them together.
    void serialize(QMExtDataStream& stream) override;
    bool readStoredForm(StoredFields& object) override;

    // The info card, made empty on first use; copies of the node share it.
    std::shared_ptr<VAVContactInfo> contactInfo();
    void setContactInfo(std::shared_ptr<VAVContactInfo> info) { contactInfo_ = std::move(info); }

    // A changed state marks Changed; leaving "offline" sets CameOnline, anything else clears it;
    // "offline" ends typing.
    void setState(const QMString& state, VAVStateReason reason);
    void restoreLastServerState();
    void setMoodIcon(const QMString& id);
    // Digits and "+" only.
    void setSmsNumber(const QMString& text);
    // Digits, "+" and "," only.
    void setPhoneNumber(const QMString& text);
    void setWorkNumber(const QMString& text);

    QMString name() const { return name_; }
    void setName(const QMString& v) { name_ = v; }
    void setDisplayId(const QMString& v) { displayId_ = v; }
    void setFriendly(const QMString& v) { friendly_ = v; }
    void setUserType(const QMString& v) { userType_ = v; }
    void setService(const QMString& v) { service_ = v; }
    void setExtType(const QMString& v) { extType_ = v; }
    void setNonBuddy(const QMString& v) { nonBuddy_ = v; }
    void setPhones(const QMString& v) { phones_ = v; }
    void setAnketaPhones(const QMString& v) { anketaPhones_ = v; }
    void setMoodTitle(const QMString& v) { moodTitle_ = v; }
    void setStatusMsg(const QMString& v) { statusMsg_ = v; }
    void setGroupId(int v) { groupId_ = v; }
    int smart() const { return smart_; }
    void setSmart(int v) { smart_ = v; }
    void setLatitude(double v) { latitude_ = v; }
    void setLongitude(double v) { longitude_ = v; }
    void setVoice(bool v) { voice_ = v; }
    void setVideo(bool v) { video_ = v; }
    void setPermitFlags(bool ignored, bool allowed, bool blocked) {
        ignored_ = ignored;
        allowed_ = allowed;
        blocked_ = blocked;
    }

private:
    // After reading the stored form.
    void forgetSessionState();

    std::shared_ptr<VAVContactInfo> contactInfo_;
    int groupId_ = 0;
    double latitude_ = 0;
    double longitude_ = 0;
    int smart_ = 0;
    QMString name_;
    QMString yavId_;
    QMString displayId_;
    QMString friendly_;
    QMString state_ = QStringLiteral("offline");
    QMString userType_;
    QMString service_;
    QMString extType_;
    QMString lastServerState_;
    QMString smsNumber_;
    QMString nonBuddy_;
    QMString anketaPhones_;
    QMString phones_;
    QMString workNumber_;
    QMString phoneNumber_;
    QMString moodIcon_;
    QMString moodTitle_;
    QMString statusMsg_;
    bool ignored_ = false;
    bool allowed_ = false;
    bool blocked_ = false;
    bool voice_ = false;
    bool video_ = false;
};
