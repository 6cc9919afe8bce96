#include "cli/metrics_text.h"

#include <cmath>

namespace tarvik {

namespace {

// Help texts may hold a backslash or a line break; nothing else needs escaping there.
QString escapeHelp(const QString& help) {
    QString out;
    out.reserve(help.size());
    for (const QChar c : help) {
        if (c == u'\\') {
            out += QStringLiteral("\\\\");
        } else if (c == u'\n') {
            out += QStringLiteral("\\n");
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

QByteArray MetricsText::contentType() {
    return QByteArrayLiteral("text/plain; version=0.0.4; charset=utf-8");
}

void MetricsText::family(const QString& name, const QString& type, const QString& help) {
    _name = name;
    _pendingHead = QStringLiteral("# HELP %1 %2\n# TYPE %1 %3\n").arg(name, escapeHelp(help), type);
}

void MetricsText::sample(const Labels& labels, double value, const QString& suffix) {
    _text += _pendingHead;
    _pendingHead.clear();
    _text += _name + suffix;
    if (!labels.isEmpty()) {
        QStringList pairs;
        for (const auto& [label, labelValue] : labels) {
            pairs << label + QStringLiteral("=\"") + escapeLabelValue(labelValue) + u'"';
        }
        _text += u'{' + pairs.join(u',') + u'}';
    }
    _text += u' ' + formatMetricValue(value) + u'\n';
}

QString escapeLabelValue(const QString& value) {
    QString out;
    out.reserve(value.size());
    for (const QChar c : value) {
        if (c == u'\\') {
            out += QStringLiteral("\\\\");
        } else if (c == u'"') {
            out += QStringLiteral("\\\"");
        } else if (c == u'\n') {
            out += QStringLiteral("\\n");
        } else {
            out += c;
        }
    }
    return out;
}

QString formatMetricValue(double value) {
    if (std::isnan(value)) {
        return QStringLiteral("NaN");
    }
    if (std::isinf(value)) {
        return value > 0 ? QStringLiteral("+Inf") : QStringLiteral("-Inf");
    }
    if (value == std::trunc(value) && std::fabs(value) < 1e15) {
        return QString::number(static_cast<long long>(value));
    }
    return QString::number(value, 'g', 15);
}

}  // namespace tarvik
