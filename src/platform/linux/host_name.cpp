#include "platform/linux/host_name.h"

#include <QFile>
#include <QFileInfo>
#include <QSysInfo>

namespace tarvik {

namespace {

// A value of the environment-style file, its quotes and backslash escapes removed.
QString unquoted(QString value) {
    value = value.trimmed();
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') &&
        value.back() == value.front()) {
        value = value.mid(1, value.size() - 2);
    }
    QString plain;
    plain.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] == u'\\' && i + 1 < value.size()) {
            ++i;
        }
        plain.append(value[i]);
    }
    return plain.trimmed();
}

QString prettyHostName(const QString& machineInfoPath) {
    // A small regular file only: the name is one line.
    const QFileInfo info(machineInfoPath);
    if (!info.isFile() || info.size() > 64 * 1024) {
        return {};
    }
    QFile file(machineInfoPath);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QString key = QStringLiteral("PRETTY_HOSTNAME=");
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QString text = QString::fromUtf8(line).trimmed();
        if (text.startsWith(key)) {
            return unquoted(text.mid(key.size()));
        }
    }
    return {};
}

}  // namespace

QString linuxHostName(const QString& machineInfoPath) {
    if (const QString pretty = prettyHostName(machineInfoPath); !pretty.isEmpty()) {
        return pretty;
    }
    return QSysInfo::machineHostName().trimmed();
}

}  // namespace tarvik
