#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>

#include <optional>

namespace tarvik::testing {

// One request head as it crossed the wire.
struct RecordedRequest {
    QByteArray method;
    QByteArray target;                             // the path with its query, as sent
    QList<QPair<QByteArray, QByteArray>> headers;  // names lower-cased, values trimmed, in order

    // The value of the first line with this (lower-case) name.
    std::optional<QByteArray> header(const QByteArray& name) const {
        for (const auto& [field, value] : headers) {
            if (field == name) {
                return value;
            }
        }
        return std::nullopt;
    }
    QByteArray path() const {
        const qsizetype query = target.indexOf('?');
        return query < 0 ? target : target.left(query);
    }
};

}  // namespace tarvik::testing
