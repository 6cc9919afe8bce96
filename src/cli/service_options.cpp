#include "cli/service_options.h"

#include "cli/command_line.h"
#include "cli/terminal_text.h"

#include <QFileInfo>
#include <QUrl>

namespace tarvik {

QString serviceOrigin(const QString& value) {
    const QUrl url(value, QUrl::StrictMode);
    const bool bare = url.path().isEmpty() || url.path() == QLatin1String("/");
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty() || !bare ||
        url.hasQuery() || url.hasFragment() || !url.userInfo().isEmpty()) {
        throw UsageError(QStringLiteral("--service must be https://HOST or https://HOST:PORT"));
    }
    return url.toString(QUrl::RemovePath | QUrl::StripTrailingSlash);
}

QString certificateFile(const QString& value) {
    const QFileInfo file(value);
    if (!file.isFile() || !file.isReadable()) {
        throw UsageError(QStringLiteral("--cacert: cannot read %1").arg(terminalSafe(value)));
    }
    return file.absoluteFilePath();
}

TarvikApp::Options internetServiceOptions(const CommandLine& line) {
    TarvikApp::Options options;
    if (line.has(QStringLiteral("--service"))) {
        options.internetService = serviceOrigin(line.value(QStringLiteral("--service")));
    }
    if (line.has(QStringLiteral("--cacert"))) {
        options.internetCaFile = certificateFile(line.value(QStringLiteral("--cacert")));
    }
    return options;
}

}  // namespace tarvik
