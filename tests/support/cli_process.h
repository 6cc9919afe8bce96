#pragma once

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace tarvik::testing {

// Starts tarvik-cli with its settings and history in a directory of the test's own, never the
// user's.
inline const QTemporaryDir& cliHome() {
    static QTemporaryDir home;
    return home;
}

// Where the started tarvik-cli keeps its history.
inline QString cliHistoryPath() {
    return cliHome().filePath("data/tarvik/tarvik_history.db");
}

inline void startCli(QProcess& process, const QStringList& arguments,
                     const QString& program = QStringLiteral(TARVIK_CLI_PATH),
                     const QProcessEnvironment& extra = {}) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(extra);
    environment.insert("XDG_CONFIG_HOME", cliHome().filePath("config"));
    environment.insert("XDG_DATA_HOME", cliHome().filePath("data"));
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
}

}  // namespace tarvik::testing
