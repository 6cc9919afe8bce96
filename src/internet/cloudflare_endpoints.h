#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace tarvik {

// The speed-test service's own view of the TCP connection that carried one response, read from
// the cfL4 metric of its `server-timing` header. Every field may be missing on its own.
struct CfL4Info {
    std::optional<double> minRtt;  // ms
    std::optional<double> rtt;     // ms
    std::optional<qint64> sent;    // packets
    std::optional<qint64> lost;
    std::optional<qint64> retrans;

    // "CfL4Info(minRtt: 10ms, rtt: 12.345ms, sent: 20, lost: 0, retrans: 1)"
    QString toString() const;
    bool operator==(const CfL4Info&) const = default;
};

// The addresses of the speed-test service's requests, all under one HTTPS origin
// ("https://" + host, no trailing slash), and the size of each download request.
class CloudflareEndpoints {
public:
    static constexpr qint64 kMaxDownBytes = 99'999'999;

    // The public service the app uses.
    static QString defaultOrigin();

    explicit CloudflareEndpoints(QString origin = defaultOrigin());

    const QString& origin() const { return _origin; }
    // origin + "/__down?bytes=" + the byte count clamped to 0 … 99,999,999.
    QString down(qint64 bytes) const;
    // The address `down` gives for one byte.
    QString latencyProbe() const;
    // origin + "/__up"
    QString up() const;

    // Bytes per download request, so each of four streams asks for about two seconds at the rate
    // measured so far (Mbit/s): 2,000,000 without a usable rate, else between 1 MB and 25 MB.
    static qint64 chunkForRate(double mbps);

private:
    QString _origin;
};

// The cfL4 metric of a `server-timing` header value, or none (no header, no such metric, no
// usable description). Never fails.
std::optional<CfL4Info> parseCfL4(const std::optional<QString>& headerValue);

// The pieces parseCfL4 is made of, open to tests.
namespace cfl4 {
// Splits at every `separator` outside double quotes; a backslash inside quotes escapes the next
// character. Pieces are neither trimmed nor dropped: "a," gives "a" and "".
QStringList _splitOutsideQuotes(const QString& text, QChar separator);
// The text between surrounding double quotes with backslash escapes resolved; other text as is.
QString _unquote(const QString& text);
// A query-string description ("?a=1&b=2") as a map of lower-case keys to trimmed values.
QMap<QString, QString> _parseDesc(const QString& description);
// Microseconds as text to milliseconds; none for no text, not a number, infinite or negative.
std::optional<double> _micros(const std::optional<QString>& text);
// A non-negative integer; none otherwise.
std::optional<qint64> _count(const std::optional<QString>& text);
}  // namespace cfl4

}  // namespace tarvik
