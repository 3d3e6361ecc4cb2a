// The positioning module: the system's positioning source through Qt Positioning. Main thread only.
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
};

} // namespace location::system
