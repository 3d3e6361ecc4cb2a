// The positioning module: the system's positioning source through Qt Positioning, and its geocoder where
// one exists. Main thread only.
#pragma once

#include "Classes/location/system/positioninginterface.h"

#include <QObject>

namespace location::system {

class PositioningPlugin : public QObject, public Positioning {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID TIVRA_POSITIONING_IID)
    Q_INTERFACES(location::system::Positioning)
public:
    std::unique_ptr<SystemPosition> createDefault() override;
    // Qt Positioning of this Qt has no geocoding service (reverse geocoding belongs to a maps module
    // that this system lacks): there is none.
    std::unique_ptr<SystemGeocoder> createGeocoder() override { return nullptr; }
};

} // namespace location::system
