#include "internet/cloudflare_endpoints.h"

#include "internet/internet_disclosure.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace tarvik {
namespace {

constexpr qint64 kNoRateChunk = 2'000'000;
constexpr qint64 kMinChunk = 1'000'000;
constexpr qint64 kMaxChunk = 25'000'000;
// Each download request should last about this long on each of the parallel streams.
constexpr double kDownloadStreams = 4;
constexpr double kChunkMs = 2'000;

QString optionalText(const std::optional<double>& value, const QString& unit) {
    return value ? QString::number(*value, 'f', QLocale::FloatingPointShortest) + unit
                 : QStringLiteral("null");
}

QString optionalText(const std::optional<qint64>& value) {
    return value ? QString::number(*value) : QStringLiteral("null");
}

struct Metric {
    QString name;
    std::optional<QString> description;
};

// The metric name and its last `desc` parameter, unquoted.
Metric readMetric(const QString& entry) {
    const QStringList pieces = cfl4::_splitOutsideQuotes(entry, u';');
    Metric metric{pieces.first().trimmed().toLower(), std::nullopt};
    for (qsizetype i = 1; i < pieces.size(); ++i) {
        const QString& piece = pieces[i];
        const qsizetype eq = piece.indexOf(u'=');
        if (eq < 0) {
            continue;
        }
        if (piece.left(eq).trimmed().toLower() == u"desc") {
            metric.description = cfl4::_unquote(piece.mid(eq + 1).trimmed());
        }
    }
    return metric;
}

std::optional<QString> valueOf(const QMap<QString, QString>& map, const QString& key) {
    const auto it = map.constFind(key);
    return it == map.cend() ? std::nullopt : std::optional<QString>(*it);
}

}  // namespace

QString CfL4Info::toString() const {
    return QStringLiteral("CfL4Info(minRtt: ") + optionalText(minRtt, QStringLiteral("ms")) +
           QStringLiteral(", rtt: ") + optionalText(rtt, QStringLiteral("ms")) +
           QStringLiteral(", sent: ") + optionalText(sent) + QStringLiteral(", lost: ") +
           optionalText(lost) + QStringLiteral(", retrans: ") + optionalText(retrans) + u')';
}

QString CloudflareEndpoints::defaultOrigin() {
    return QStringLiteral("https://") + speedTestServiceHost();
}

CloudflareEndpoints::CloudflareEndpoints(QString origin) : _origin(std::move(origin)) {}

QString CloudflareEndpoints::down(qint64 bytes) const {
    return _origin + QStringLiteral("/__down?bytes=") +
           QString::number(std::clamp<qint64>(bytes, 0, kMaxDownBytes));
}

QString CloudflareEndpoints::latencyProbe() const {
    return down(1);
}

QString CloudflareEndpoints::up() const {
    return _origin + QStringLiteral("/__up");
}

qint64 CloudflareEndpoints::chunkForRate(double mbps) {
    if (!std::isfinite(mbps) || mbps <= 0) {
        return kNoRateChunk;
    }
    const double bytesPerSecondPerStream = mbps * 1'000'000 / 8 / kDownloadStreams;
    const double target = bytesPerSecondPerStream * kChunkMs / 1'000;
    if (!std::isfinite(target) || target <= kMinChunk) {
        return kMinChunk;
    }
    if (target >= kMaxChunk) {
        return kMaxChunk;
    }
    return static_cast<qint64>(std::round(target));
}

std::optional<CfL4Info> parseCfL4(const std::optional<QString>& headerValue) {
    if (!headerValue) {
        return std::nullopt;
    }
    for (const QString& entry : cfl4::_splitOutsideQuotes(*headerValue, u',')) {
        const Metric metric = readMetric(entry);
        if (metric.name != u"cfl4" || !metric.description) {
            continue;
        }
        const QMap<QString, QString> desc = cfl4::_parseDesc(*metric.description);
        if (desc.isEmpty()) {
            continue;
        }
        return CfL4Info{
            .minRtt = cfl4::_micros(valueOf(desc, QStringLiteral("min_rtt"))),
            .rtt = cfl4::_micros(valueOf(desc, QStringLiteral("rtt"))),
            .sent = cfl4::_count(valueOf(desc, QStringLiteral("sent"))),
            .lost = cfl4::_count(valueOf(desc, QStringLiteral("lost"))),
            .retrans = cfl4::_count(valueOf(desc, QStringLiteral("retrans"))),
        };
    }
    return std::nullopt;
}

namespace cfl4 {

QStringList _splitOutsideQuotes(const QString& text, QChar separator) {
    QStringList pieces;
    QString piece;
    bool inQuotes = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (inQuotes && c == u'\\' && i + 1 < text.size()) {
            // An escaped character, a quote included, never ends the quoted section.
            piece += c;
            piece += text[++i];
        } else if (c == u'"') {
            inQuotes = !inQuotes;
            piece += c;
        } else if (c == separator && !inQuotes) {
            pieces.append(piece);
            piece.clear();
        } else {
            piece += c;
        }
    }
    pieces.append(piece);
    return pieces;
}

QString _unquote(const QString& text) {
    if (text.size() < 2 || !text.startsWith(u'"') || !text.endsWith(u'"')) {
        return text;
    }
    const QString inner = text.mid(1, text.size() - 2);
    if (!inner.contains(u'\\')) {
        return inner;
    }
    QString unescaped;
    unescaped.reserve(inner.size());
    for (qsizetype i = 0; i < inner.size(); ++i) {
        if (inner[i] == u'\\' && i + 1 < inner.size()) {
            ++i;
        }
        unescaped += inner[i];
    }
    return unescaped;
}

QMap<QString, QString> _parseDesc(const QString& description) {
    QString text = description.trimmed();
    if (text.startsWith(u'?')) {
        text.remove(0, 1);
    }
    QMap<QString, QString> values;
    for (const QString& item : text.split(u'&')) {
        const qsizetype eq = item.indexOf(u'=');
        if (eq <= 0) {
            continue;
        }
        const QString key = item.left(eq).trimmed().toLower();
        if (!key.isEmpty()) {
            values.insert(key, item.mid(eq + 1).trimmed());
        }
    }
    return values;
}

std::optional<double> _micros(const std::optional<QString>& text) {
    if (!text) {
        return std::nullopt;
    }
    bool ok = false;
    const double micros = text->toDouble(&ok);
    if (!ok || !std::isfinite(micros) || micros < 0) {
        return std::nullopt;
    }
    return micros / 1'000;
}

std::optional<qint64> _count(const std::optional<QString>& text) {
    if (!text) {
        return std::nullopt;
    }
    bool ok = false;
    const qint64 count = text->toLongLong(&ok);
    if (!ok || count < 0) {
        return std::nullopt;
    }
    return count;
}

}  // namespace cfl4

}  // namespace tarvik
