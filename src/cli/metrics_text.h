#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

namespace tarvik {

// Figures in the text format that Prometheus scrapes (exposition format 0.0.4), family by
// family. A family's # HELP and # TYPE lines are written with its first sample, so a figure
// that was never measured leaves no trace instead of a 0 that would read as a measurement.
class MetricsText {
public:
    using Labels = QList<QPair<QString, QString>>;

    // "text/plain; version=0.0.4; charset=utf-8"
    static QByteArray contentType();

    // Starts a family: `type` is "counter", "gauge" or "histogram".
    void family(const QString& name, const QString& type, const QString& help);
    // One sample of the current family (`suffix` for a histogram's _bucket, _sum and _count).
    void sample(const Labels& labels, double value, const QString& suffix = QString());

    QByteArray bytes() const { return _text.toUtf8(); }

private:
    QString _name;
    QString _pendingHead;
    QString _text;
};

// A label value as the format writes it between quotes: backslash, quote and line feed escaped.
QString escapeLabelValue(const QString& value);

// A sample value: whole numbers without a fraction, others to 15 significant digits, and NaN,
// +Inf and -Inf as the format spells them.
QString formatMetricValue(double value);

}  // namespace tarvik
