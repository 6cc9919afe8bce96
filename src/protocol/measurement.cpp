#include "protocol/measurement.h"

#include "protocol/peer_text.h"
#include "protocol/service_announcement.h"
#include "protocol/wire_json.h"

#include <nlohmann/json.hpp>

#include <array>
#include <stdexcept>

namespace tarvik {

namespace {

using nlohmann::json;

// The text form of a member: null is empty text, a number or yes/no its JSON spelling. An
// object or an array has none: turning untrusted containers into text is refused outright.
std::optional<QString> textOf(const json& value) {
    if (value.is_null()) {
        return QString();
    }
    if (value.is_string()) {
        return QString::fromStdString(value.get<std::string>());
    }
    if (value.is_primitive()) {
        return QString::fromStdString(value.dump());  // a scalar: no recursion
    }
    return std::nullopt;
}

std::optional<double> measurementOf(const json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number()) {
        return std::nullopt;
    }
    const double value = it->get<double>();
    if (value < 0 || value > kMaxMeasurement) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

std::variant<TestResultRecord, ResultRefusal> parseTestResult(const QByteArray& body,
                                                              std::optional<QString> peerIp) {
    const std::optional<json> message = parseWireJson(body);
    if (!message || !message->is_object()) {
        return ResultRefusal{QStringLiteral("invalid json")};
    }
    const json& parsed = *message;

    TestResultRecord record;
    const auto name = parsed.find("device_name");
    const std::optional<QString> nameText = name == parsed.end() ? QString() : textOf(*name);
    if (!nameText) {
        return ResultRefusal{QStringLiteral("invalid device_name")};
    }
    record.deviceName = nameText->trimmed();
    if (record.deviceName.isEmpty() || record.deviceName.size() > kMaxDeviceNameLength) {
        return ResultRefusal{QStringLiteral("invalid device_name")};
    }
    record.deviceName = peerText(record.deviceName, kMaxDeviceNameLength);

    const std::array<std::pair<const char*, double*>, 4> measurements{{
        {"dl_mbps", &record.dlMbps},
        {"ul_mbps", &record.ulMbps},
        {"ping_ms", &record.pingMs},
        {"jitter_ms", &record.jitterMs},
    }};
    for (const auto& [key, field] : measurements) {
        const auto value = measurementOf(parsed, key);
        if (!value) {
            return ResultRefusal{QStringLiteral("invalid ") + QLatin1String(key)};
        }
        *field = *value;
    }

    const auto kind = parsed.find("client_kind");
    const bool known =
        kind != parsed.end() && kind->is_string() && (*kind == "app" || *kind == "browser");
    record.clientKind =
        known ? QString::fromStdString(kind->get<std::string>()) : QStringLiteral("browser");
    record.peerIp = std::move(peerIp);
    // Optional: browsers and older peers send none, and their results stay valid.
    if (const auto id = parsed.find("device_id"); id != parsed.end() && id->is_string()) {
        record.deviceId = peerDeviceId(QString::fromStdString(id->get<std::string>()));
    }
    return record;
}

QByteArray testResultJson(const TestResultRecord& record) {
    nlohmann::ordered_json out;
    out["device_name"] = record.deviceName.toStdString();
    out["dl_mbps"] = record.dlMbps;
    out["ul_mbps"] = record.ulMbps;
    out["ping_ms"] = record.pingMs;
    out["jitter_ms"] = record.jitterMs;
    out["client_kind"] = record.clientKind.toStdString();
    if (record.deviceId) {
        out["device_id"] = record.deviceId->toStdString();
    }
    return QByteArray::fromStdString(out.dump());
}

QByteArray serverInfoJson(const ServerIdentity& identity, bool sameHost) {
    nlohmann::ordered_json info;
    info["name"] = identity.name.toStdString();
    info["model"] = identity.model.toStdString();
    info["network_type"] = identity.networkType.toStdString();
    info["version"] = kProtocolVersion;
    info["same_host"] = sameHost;
    if (identity.id) {
        info["id"] = identity.id->toStdString();
    }
    return QByteArray::fromStdString(info.dump());
}

ServerIdentity parseServerInfo(const QByteArray& body) {
    const std::optional<json> parsed = parseWireJson(body);
    if (!parsed || !parsed->is_object()) {
        throw std::runtime_error("FormatException: the server's info answer is not a JSON object");
    }
    const auto text = [&parsed](const char* key) {
        const auto it = parsed->find(key);
        const std::optional<QString> value = it == parsed->end() ? QString() : textOf(*it);
        if (!value) {
            throw std::runtime_error(
                std::string("FormatException: the server's info answer has a container as \"") +
                key + '"');
        }
        return peerText(*value, kMaxIdentityFieldLength);
    };
    ServerIdentity identity{text("name"), text("model"), text("network_type")};
    if (const auto id = parsed->find("id"); id != parsed->end() && id->is_string()) {
        identity.id = peerDeviceId(QString::fromStdString(id->get<std::string>()));
    }
    return identity;
}

}  // namespace tarvik
