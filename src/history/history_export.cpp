#include "history/history_export.h"

#include "platform/clipboard.h"

#include <QDir>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSaveFile>

#include <algorithm>
#include <stdexcept>

namespace tarvik {

namespace {

const QString kHeader = QStringLiteral(
    "kind,timestamp_utc,network_type,network_id,peer_name,peer_kind,direction,my_role,"
    "download_mbps,upload_mbps,ping_ms,jitter_ms,bufferbloat_added_ms,bufferbloat_grade,"
    "same_host,peer_id,peer_address,latency_download_ms,latency_upload_ms,rpm");
const QString kLineEnd = QStringLiteral("\r\n");

struct SortableRow {
    QDateTime at;
    int kindOrder;
    qsizetype index;
    QStringList cells;
};

QString number(double value) {
    return QString::number(value, 'f', 2);
}

QString optionalNumber(const std::optional<double>& value) {
    return value ? number(*value) : QString();
}

QString timestamp(const QDateTime& at) {
    return at.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
}

QStringList lanCells(const HistoryEntry& e) {
    return {QStringLiteral("lan"),
            timestamp(e.createdAt),
            csvSafeText(e.networkType),
            csvSafeText(e.networkId.value_or(QString())),
            csvSafeText(e.peerName),
            csvSafeText(e.peerKind),
            csvSafeText(e.direction),
            csvSafeText(e.myRole),
            number(e.dlMbps),
            number(e.ulMbps),
            number(e.pingMs),
            number(e.jitterMs),
            optionalNumber(e.bloatMs),
            e.grade ? csvSafeText(*e.grade) : QString(),
            e.sameHost ? QStringLiteral("true") : QStringLiteral("false"),
            csvSafeText(e.peerId.value_or(QString())),
            csvSafeText(e.peerAddress.value_or(QString())),
            optionalNumber(e.latencyDownloadMs),
            optionalNumber(e.latencyUploadMs),
            optionalNumber(e.rpm)};
}

QStringList internetCells(const InternetHistoryEntry& e) {
    return {QStringLiteral("internet"),
            timestamp(e.createdAt),
            csvSafeText(e.networkType),
            csvSafeText(e.networkId.value_or(QString())),
            QString(),
            QString(),
            QString(),
            QString(),
            number(e.dlMbps),
            number(e.ulMbps),
            number(e.pingMs),
            optionalNumber(e.jitterMs),
            optionalNumber(e.bloatMs),
            e.grade ? csvSafeText(*e.grade) : QString(),
            QString(),
            QString(),
            QString(),
            QString(),
            QString(),
            QString()};
}

}  // namespace

QString toCsv(const QList<HistoryEntry>& lan, const QList<InternetHistoryEntry>& internet) {
    std::vector<SortableRow> rows;
    for (qsizetype i = 0; i < lan.size(); ++i) {
        rows.push_back({lan[i].createdAt, 0, i, lanCells(lan[i])});
    }
    for (qsizetype i = 0; i < internet.size(); ++i) {
        rows.push_back({internet[i].createdAt, 1, i, internetCells(internet[i])});
    }
    std::sort(rows.begin(), rows.end(), [](const SortableRow& a, const SortableRow& b) {
        if (a.at != b.at) {
            return a.at > b.at;
        }
        if (a.kindOrder != b.kindOrder) {
            return a.kindOrder < b.kindOrder;
        }
        return a.index < b.index;
    });

    QString csv = kHeader + kLineEnd;
    for (const SortableRow& row : rows) {
        QStringList fields;
        for (const QString& cell : row.cells) {
            fields.append(csvField(cell));
        }
        csv += fields.join(u',') + kLineEnd;
    }
    return csv;
}

QString csvSafeText(const QString& text) {
    static const QRegularExpression leadingSpace(QStringLiteral("^\\s+"));
    const QString rest = QString(text).remove(leadingSpace);
    if (!rest.isEmpty() && QStringLiteral("=+-@").contains(rest.front())) {
        return u'\'' + text;
    }
    return text;
}

QString csvField(const QString& text) {
    if (text.isEmpty()) {
        return text;
    }
    const bool special = text.contains(u',') || text.contains(u'"') || text.contains(u'\n') ||
                         text.contains(u'\r') || text.front().isSpace() || text.back().isSpace();
    if (!special) {
        return text;
    }
    return u'"' + QString(text).replace(QStringLiteral("\""), QStringLiteral("\"\"")) + u'"';
}

QString csvFileName(const QDateTime& time) {
    const QDateTime utc = time.toUTC();
    return QStringLiteral("tarvik-history-%1%2%3-%4.csv")
        .arg(utc.date().year())
        .arg(utc.date().month(), 2, 10, QLatin1Char('0'))
        .arg(utc.date().day(), 2, 10, QLatin1Char('0'))
        .arg(utc.time().toString(QStringLiteral("HHmmss")));
}

std::optional<QString> defaultExportDirectory(const QHash<QString, QString>& environment,
                                              bool isWindows,
                                              const DirectoryExists& directoryExists) {
    const DirectoryExists exists = directoryExists ? directoryExists : [](const QString& path) {
        return QFileInfo(path).isDir();
    };
    QString home;
    if (isWindows) {
        home = environment.value(QStringLiteral("USERPROFILE"),
                                 environment.value(QStringLiteral("HOMEPATH")));
    } else {
        home = environment.value(QStringLiteral("HOME"));
    }
    if (home.isEmpty()) {
        return std::nullopt;
    }
    const QString downloads = home + (isWindows ? u'\\' : u'/') + QStringLiteral("Downloads");
    if (exists(downloads)) {
        return downloads;
    }
    if (exists(home)) {
        return home;
    }
    return std::nullopt;
}

std::optional<QString> defaultExportDirectory() {
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    QHash<QString, QString> environment;
    for (const QString& key : system.keys()) {
        environment.insert(key, system.value(key));
    }
    return defaultExportDirectory(environment);
}

QString writeCsv(const QString& directory, const QString& fileName, const QString& csv) {
    const QString path = directory + u'/' + fileName;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        throw std::runtime_error("writeCsv: cannot write " + path.toStdString() + ": " +
                                 file.errorString().toStdString());
    }
    file.write(csv.toUtf8());
    if (!file.commit()) {
        throw std::runtime_error("writeCsv: cannot write " + path.toStdString() + ": " +
                                 file.errorString().toStdString());
    }
    return path;
}

CsvExportResult deliverCsv(const QString& csv, const QDateTime& now, Clipboard& clipboard) {
    try {
        if (const std::optional<QString> directory = defaultExportDirectory()) {
            return {CsvDelivery::file, writeCsv(*directory, csvFileName(now), csv)};
        }
    } catch (const std::exception&) {
        // Falls through to the clipboard: the data is never lost silently.
    }
    clipboard.setText(csv);
    return {CsvDelivery::clipboard, std::nullopt};
}

}  // namespace tarvik
