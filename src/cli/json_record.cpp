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
    // Text from the network is escaped by the JSON encoder; invalid UTF-8 cannot reach here
    // (every string comes from a QString).
    printLine(QString::fromStdString(record.dump()));
}

}  // namespace tarvik
