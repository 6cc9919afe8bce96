#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <variant>

namespace tarvik {

// What a test server says about itself in /api/info.
struct ServerIdentity {
    QString name;
    QString model;
    QString networkType;
    // The server's device id; none from servers that do not send one.
    std::optional<QString> id;
};

// One result posted by a client to /api/result.
struct TestResultRecord {
    QString deviceName;
    double dlMbps = 0;
    double ulMbps = 0;
    double pingMs = 0;
    double jitterMs = 0;
    QString clientKind;  // "app" or "browser"
    std::optional<QString> peerIp;
    // The poster's device id ("device_id"); none from browsers and older peers.
    std::optional<QString> deviceId;
};

// Why a posted result was refused: the text of the "error" member of the 400 answer.
struct ResultRefusal {
    QString error;
};

constexpr int kMaxDeviceNameLength = 64;
// The longest identity field kept from an /api/info answer; servers send names of at most 64.
constexpr int kMaxIdentityFieldLength = kMaxDeviceNameLength;
constexpr double kMaxMeasurement = 1'000'000;

// Checks a posted result body in the protocol's order; the first failing check decides. An
// object or array as "device_name" is refused; control characters in an accepted name become
// U+FFFD.
std::variant<TestResultRecord, ResultRefusal> parseTestResult(const QByteArray& body,
                                                              std::optional<QString> peerIp);

// The JSON a client posts for a result, members in wire order.
QByteArray testResultJson(const TestResultRecord& record);

// The /api/info answer: name, model, network type, protocol version, whether the asking client
// runs on the server's own machine and, when the server has one, its device id ("id"), members
// in wire order.
QByteArray serverInfoJson(const ServerIdentity& identity, bool sameHost);

// Reads an /api/info answer. Absent or null members read as empty text, numbers and yes/no as
// their JSON spelling; every member is cut to kMaxIdentityFieldLength with control characters
// replaced by U+FFFD; an "id" that is not a device id reads as none. Throws when the body is not a
// JSON object (too large or too deep counts as not one) or a member is an object or an array.
ServerIdentity parseServerInfo(const QByteArray& body);

}  // namespace tarvik
