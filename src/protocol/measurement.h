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
};

// Why a posted result was refused: the text of the "error" member of the 400 answer.
struct ResultRefusal {
    QString error;
};

constexpr int kMaxDeviceNameLength = 64;
constexpr double kMaxMeasurement = 1'000'000;

// Checks a posted result body in the protocol's order; the first failing check decides.
std::variant<TestResultRecord, ResultRefusal> parseTestResult(const QByteArray& body,
                                                              std::optional<QString> peerIp);

// The JSON a client posts for a result, members in wire order.
QByteArray testResultJson(const TestResultRecord& record);

// The /api/info answer: name, model, network type, protocol version and whether the asking
// client runs on the server's own machine, members in wire order.
QByteArray serverInfoJson(const ServerIdentity& identity, bool sameHost);

// Reads an /api/info answer. Absent or null members read as empty text. Throws when the body is
// not a JSON object.
ServerIdentity parseServerInfo(const QByteArray& body);

}  // namespace tarvik
