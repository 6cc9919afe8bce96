#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace tarvik {

// The version of the LAN measurement protocol this build speaks: sent in /api/info and in the
// mDNS TXT record.
inline constexpr const char* kProtocolVersion = "1";

// The mDNS service type every test server announces.
inline const QString kTarvikServiceType = QStringLiteral("_tarvik._tcp");

// What a test server announces in its TXT record ("name", "model", "version", "id"). Read back, a
// member is none when the key is absent or its value is not valid UTF-8; a value read is cut to
// 64 characters and its control characters are replaced by U+FFFD, as in /api/info.
struct ServiceAnnouncement {
    std::optional<QString> name;
    std::optional<QString> model;
    std::optional<QString> version;
    std::optional<QString> id;  // the server's device id; none when absent or not an id

    // The TXT record of a server with this name, model and device id (none: no "id" key),
    // speaking this build's version.
    static QByteArray encode(const QString& name, const QString& model,
                             const std::optional<QString>& id = std::nullopt);
    // Reads a TXT record; no record reads as all members absent.
    static ServiceAnnouncement decode(const std::optional<QByteArray>& txtRecord);
};

}  // namespace tarvik
