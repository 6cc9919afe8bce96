#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QUrlQuery>

namespace tarvik {

// One parsed HTTP request as the handlers see it. The body travels separately.
struct HttpRequest {
    QByteArray method;
    QString path;  // without the leading slash: "api/info"
    QUrlQuery query;
    QHash<QString, QString> context;
};

}  // namespace tarvik
