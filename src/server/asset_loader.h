#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace tarvik {

// Loads an asset of the app by its path ("assets/web/index.html"); none when it is missing.
using AssetLoader = std::function<std::optional<QByteArray>(const QString& path)>;

// The assets compiled into the program's Qt resources.
std::optional<QByteArray> bundleAssetLoader(const QString& path);

}  // namespace tarvik
