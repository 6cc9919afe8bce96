#include "cli/json_record.h"

#include "cli/terminal_text.h"
#include "core/app_version.h"

#include <QDateTime>

namespace tarvik {

nlohmann::ordered_json jsonRecord() {
    nlohmann::ordered_json record;
    record["version"] = kAppVersion;
    record["timestamp"] = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toStdString();
    return record;
}

nlohmann::ordered_json jsonFigure(std::optional<double> value) {
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

void printJson(const nlohmann::ordered_json& record) {
    // The encoder escapes C0 controls only; DEL, C1 controls and bidirectional overrides in
    // text from the network are escaped here too. They can only stand inside strings, where
    // \uXXXX means the same character to a JSON reader.
    const QString encoded = QString::fromStdString(record.dump());
    QString out;
    out.reserve(encoded.size());
    for (const QChar c : encoded) {
        if (isTerminalControl(c.unicode())) {
            out += QStringLiteral("\\u%1").arg(uint(c.unicode()), 4, 16, QLatin1Char('0'));
        } else {
            out += c;
        }
    }
    printLine(out);
}

}  // namespace tarvik
