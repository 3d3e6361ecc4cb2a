// The account object of one UVO account: the UVO profile's login data, status and mood, messages, SMS,
// cards, directory, authorization, list edits, calls and session parameters, each passed to one
// operation of the core profile (which posts the network work to "mpl"). Main thread.
#pragma once

#include "Classes/bridge/accounts/objcimprofile.h"

#include <QDate>

class IWIMProfile;
namespace MPL {
class VAVPhoneLoginData;
}

class OBJCWIM_Profile : public OBJCIM_Profile {
    Q_OBJECT
public:
    // Null when the login or the device id is empty, or the password is empty and `allowNoPassword`
    // is false (a stored account whose secret could not be read still comes back: its session token
    // may be enough).
    static std::shared_ptr<OBJCWIM_Profile> create(const QString& login, const QString& password,
                                                   bool allowNoPassword = false);
    // From a phone-number sign-in; null when its token is empty.
    static std::shared_ptr<OBJCWIM_Profile> createFromPhoneLogin(const MPL::VAVPhoneLoginData& login);
    ~OBJCWIM_Profile() override;

    static QString pidServiceStringStatic() { return QStringLiteral("vav"); }
    QString pidServiceString() const override { return pidServiceStringStatic(); }
    IWIMProfile* wimp() const;

    QString uid() const override;
    QString service() const override { return QStringLiteral("uvo"); }
    QString displayId() const override { return loginUid(); }
    QString nickname() const;
    QString firstName() const;
    QString lastName() const;
    bool connectedToHost() const override;
    long localTimeSkew() const override;
    QString devId() const;
    // The own birthday from the own info; invalid when the server gave none.
    QDate birthday() const;
    // What this account's file requests are signed with, beside the device id and the clock skew.
    QString authToken() const;
    QString sessionKey() const;
    void setUid(const QString& login, const QString& password) override;
    AccountProtocolState protocolState() const override;

    // Status
    int status() const override;
    QString statusImage() const override;
    QString imageForStatus(int status) const override;
    QString statusText() const;
    QString statusMessage() const override;
    void setStatus(int status, bool invisible, const QString& message);
    // The mood id that status `status` goes out with: empty for a plain status and for the moods that go
    // by their title alone.
    static QString moodIdForStatus(int status);
    void applyChosenStatus(int status, bool invisible, const QString& message) override {
        setStatus(status, invisible, message);
    }
    void setStatusForGlobalStatus(int global) override;
    int getGlobalStatusForLocalStatus() const override;
    void setStatus() override;
    void setStatusIfNeeded() override;
    void setCurrentUserChoosenStatus() override;
    void performLogin() override;

    // Messages, contacts, cards
    // The file's u-link code, sent as a file link; `reference` as for a text.
    unsigned sendFileMessage(Buddy* buddy, const QString& code, std::uint64_t reference = 0);
    // With a u-link code the link goes as that code (sendFileMessage), else as the text.
    unsigned sendFileLink(Buddy* buddy, const QString& text, const QString& ulinkcode,
                          std::uint64_t reference = 0) override;
    unsigned sendSMS(Buddy* buddy, const QString& number, const QString& text) override;
    unsigned searchMembersByParams(const QVariantMap& params) override;
    void requestAuth(const QString& uid, const QString& message);
    void authContact(const QString& uid, bool accept);
    void addContactByUid(const QString& uid, Group* group, const QString& authMessage);
    void moveContact(Buddy* buddy, Group* group);
    void createTemporaryContact(const QString& uid) override;

    // Calls and session
    void sendSetSessionParam();
    // The push settings travel with the session values, which the account sends itself: the arguments
    // are not needed, only a fresh copy of those values.
    void setBackgroundPNToken(const QString& token, quint32 timeout, bool enabled,
                              const QString& privateText);
    void unsignFromServerPush() override;
    void prepareTerminate() override;

    void showVAVInvalidLoginOrPasswordMessage(const QString& title, const QString& message);

private:
    OBJCWIM_Profile();
};
