#include "support/test_certificate.h"

#include <QHostAddress>
#include <QProcess>

#include <stdexcept>

namespace tarvik::testing {

TestCertificate TestCertificate::make(const QString& directory, const QStringList& hosts) {
    TestCertificate made{directory + QStringLiteral("/cert.pem"),
                         directory + QStringLiteral("/key.pem")};
    QStringList names;
    for (const QString& host : hosts) {
        const bool isAddress = !QHostAddress(host).isNull();
        names << (isAddress ? QStringLiteral("IP:") : QStringLiteral("DNS:")) + host;
    }
    QProcess openssl;
    openssl.start(
        QStringLiteral("openssl"),
        {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
         "-days", "2", "-subj", "/CN=tarvik-standin", "-addext",
         "subjectAltName=" + names.join(','), "-addext", "basicConstraints=critical,CA:TRUE",
         "-keyout", made.keyFile, "-out", made.certFile});
    const bool finished = openssl.waitForFinished(30'000);
    if (!finished || openssl.exitStatus() != QProcess::NormalExit || openssl.exitCode() != 0) {
        const QString why = openssl.error() == QProcess::FailedToStart
                                ? openssl.errorString()
                                : QString::fromLocal8Bit(openssl.readAllStandardError());
        throw std::runtime_error("openssl req failed: " + why.toStdString());
    }
    return made;
}

}  // namespace tarvik::testing
