#include "mprotolib/vav/vavrecords.h"

namespace MPL {

void VAVPhoneLoginData::serialize(QMExtDataStream& stream) {
    QMExtDataStreamSerializer<QMExtDataStreamBase> level(stream, this);
    QMExtDataStream& s = level.stream();
    s.serialize(newUser);
    s.serialize(sessionKey);
    s.serialize(hostTime);
    s.serialize(a);
    s.serialize(expiresIn);
    s.serialize(loginId);
    s.serialize(autoCreated);
}

void VAVMyInfo::serialize(QMExtDataStream& stream) {
    QMExtDataStreamSerializer<QMExtDataStreamBase> level(stream, this);
    QMExtDataStream& s = level.stream();
    s.serialize(yavId);
    s.serialize(displayId);
    s.serialize(friendly);
    s.serialize(state);
    s.serialize(statusMsg);
    s.serialize(moodIcon);
    s.serialize(moodTitle);
    s.serialize(firstName);
    s.serialize(lastName);
    s.serialize(birthDate);
    s.serialize(attachedPhoneNumber);
    s.serialize(userType);
    s.serialize(buddyIcon);
}

void VAVSocialNetworkInfo::serialize(QMExtDataStream& stream) {
    QMExtDataStreamSerializer<QMExtDataStreamBase> level(stream, this);
    QMExtDataStream& s = level.stream();
    s.serialize(name);
    s.serialize(connected);
    s.serialize(autoLogin);
    s.serialize(listed);
    if (s.isWriting()) {
        s << clientInfo_;
    } else {
        clientInfo_.clear();
        s >> clientInfo_;
    }
}

std::optional<VAVSocialNetworkInfo> VAVSocialNetworksList::infoByName(const QString& name) const {
    for (const VAVSocialNetworkInfo& info : networks) {
        if (info.name == name) {
            return info;
        }
    }
    return std::nullopt;
}

void VAVSocialNetworksList::serialize(QMExtDataStream& stream) {
    QMExtDataStreamSerializer<QMExtDataStreamBase> level(stream, this);
    level.stream().serialize(networks);
}

} // namespace MPL
