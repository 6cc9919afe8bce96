#include "core/host_os.h"

#include <QSysInfo>

namespace tarvik {

QString hostOsIdentifier() {
    return QSysInfo::kernelType().toLower();
}

}  // namespace tarvik
