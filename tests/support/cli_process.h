#pragma once

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace tarvik::testing {

// Starts tarvik-cli with its settings and history in a directory of the test's own, never the
// user's.
inline void startCli(QProcess& process, const QStringList& arguments) {
    static QTemporaryDir home;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_CONFIG_HOME", home.filePath("config"));
    environment.insert("XDG_DATA_HOME", home.filePath("data"));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(TARVIK_CLI_PATH), arguments);
}

}  // namespace tarvik::testing
