#pragma once

#include <QString>
#include <QStringList>

namespace tarvik::testing {

// A self-signed certificate and its key, made in this process in `directory`, valid for the
// given host names and IP addresses. Throws std::runtime_error when it cannot be made.
struct TestCertificate {
    QString certFile;  // PEM; also what a client trusts (--cacert)
    QString keyFile;   // PEM, unencrypted

    static TestCertificate make(const QString& directory,
                                const QStringList& hosts = {QStringLiteral("127.0.0.1"),
                                                            QStringLiteral("localhost")});
};

}  // namespace tarvik::testing
