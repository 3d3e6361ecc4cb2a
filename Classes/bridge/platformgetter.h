// The values the core asks of the app (client description, client name, push token, client key,
// device id, network type), read afresh at each call from the settings, the configuration file and the
// network state. Installed once into the core. Called on the core's threads; keeps no mutable state
// apart from the device id, made once and stored.
#pragma once

#include "qmlib/combaselib/system/qmplatform.h"

class ObjCUniversalGetter final : public UniversalGetter {
public:
    // The getter, made and installed on the first call.
    static ObjCUniversalGetter* instance();

    // The client key when the configuration names none ([uvo] key). It identifies the client; it signs
    // nothing.
    static inline const char kDefaultClientKey[] = "pW4nR_kt8zQm2Lhy";
    static inline const QString kDeviceIdKey = QStringLiteral("kDeviceUniqueId");

    QString clientDescription() override;
    QString clientName() override { return QStringLiteral("iphonetivra"); }
    QByteArray pushToken() override;
    QByteArray clientKey() override;
    QString deviceId() override;
    int networkType() override;

private:
    ObjCUniversalGetter() = default;
};
