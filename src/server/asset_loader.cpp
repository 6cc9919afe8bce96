#include "server/asset_loader.h"

#include <QFile>

namespace tarvik {

std::optional<QByteArray> bundleAssetLoader(const QString& path) {
    QFile file(QStringLiteral(":/") + path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    return file.readAll();
}

}  // namespace tarvik
