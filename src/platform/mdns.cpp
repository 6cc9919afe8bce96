#include "platform/mdns.h"

namespace tarvik {

QByteArray encodeTxtRecord(const QList<QPair<QByteArray, QByteArray>>& entries) {
    QByteArray record;
    for (const auto& [key, value] : entries) {
        const QByteArray item = key + '=' + value;
        record.append(static_cast<char>(std::min<qsizetype>(item.size(), 255)));
        record.append(item.left(255));
    }
    return record;
}

QList<QPair<QByteArray, QByteArray>> txtEntries(const QByteArray& record) {
    QList<QPair<QByteArray, QByteArray>> entries;
    qsizetype at = 0;
    while (at < record.size()) {
        const auto length = static_cast<unsigned char>(record[at]);
        const QByteArray item = record.mid(at + 1, length);
        at += 1 + length;
        const qsizetype equals = item.indexOf('=');
        if (equals > 0) {
            entries.append({item.left(equals), item.mid(equals + 1)});
        }
    }
    return entries;
}

std::optional<QByteArray> txtValue(const QByteArray& record, const QByteArray& key) {
    for (const auto& [k, v] : txtEntries(record)) {
        if (k == key) {
            return v;
        }
    }
    return std::nullopt;
}

}  // namespace tarvik
