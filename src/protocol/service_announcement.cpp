#include "protocol/service_announcement.h"

#include "platform/mdns.h"
#include "protocol/measurement.h"
#include "protocol/peer_text.h"

#include <QStringDecoder>

namespace tarvik {

namespace {

constexpr const char* kNameKey = "name";
constexpr const char* kModelKey = "model";
constexpr const char* kVersionKey = "version";
constexpr const char* kIdKey = "id";

std::optional<QString> utf8Value(const QByteArray& record, const char* key) {
    const std::optional<QByteArray> value = txtValue(record, key);
    if (!value) {
        return std::nullopt;
    }
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8(*value);
    if (utf8.hasError()) {
        return std::nullopt;
    }
    return peerText(text, kMaxIdentityFieldLength);
}

}  // namespace

QByteArray ServiceAnnouncement::encode(const QString& name, const QString& model,
                                       const std::optional<QString>& id) {
    QList<QPair<QByteArray, QByteArray>> entries{
        {kNameKey, name.toUtf8()}, {kModelKey, model.toUtf8()}, {kVersionKey, kProtocolVersion}};
    if (id) {
        entries.append({kIdKey, id->toUtf8()});
    }
    return encodeTxtRecord(entries);
}

ServiceAnnouncement ServiceAnnouncement::decode(const std::optional<QByteArray>& txtRecord) {
    if (!txtRecord) {
        return {};
    }
    const std::optional<QString> id = utf8Value(*txtRecord, kIdKey);
    return {utf8Value(*txtRecord, kNameKey), utf8Value(*txtRecord, kModelKey),
            utf8Value(*txtRecord, kVersionKey), id ? peerDeviceId(*id) : std::nullopt};
}

}  // namespace tarvik
