// tarvik-speed-standin: the local speed-service stand-in as a process, for benchmarks that run
// the client elsewhere (another network namespace). Prints its origin, and the certificate to
// trust when it made one, then serves until SIGTERM or SIGINT.

#include "cli/signal_watcher.h"
#include "support/speed_service_standin.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <malloc.h>

#include <cstdio>
#include <exception>
#include <stdexcept>

namespace {

using tarvik::testing::SpeedServiceStandIn;
using tarvik::testing::TestCertificate;

struct Invocation {
    SpeedServiceStandIn::Options options;
    QString makeCertIn;  // empty: --cert and --key were given
};

Invocation parse(const QCoreApplication& app) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("A local HTTPS stand-in for the public speed-test service."));
    parser.addHelpOption();
    const QCommandLineOption address(QStringLiteral("address"), QStringLiteral("Listen address."),
                                     QStringLiteral("ADDR"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("Port (0: any free)."),
                                  QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption cert(QStringLiteral("cert"), QStringLiteral("Certificate (PEM)."),
                                  QStringLiteral("FILE"));
    const QCommandLineOption key(QStringLiteral("key"), QStringLiteral("Private key (PEM)."),
                                 QStringLiteral("FILE"));
    const QCommandLineOption makeCert(
        QStringLiteral("make-cert"),
        QStringLiteral("Make a certificate for the address, 127.0.0.1 and localhost in DIR."),
        QStringLiteral("DIR"));
    const QCommandLineOption congestion(QStringLiteral("congestion"),
                                        QStringLiteral("TCP congestion control, e.g. cubic."),
                                        QStringLiteral("NAME"));
    parser.addOptions({address, port, cert, key, makeCert, congestion});
    parser.process(app);

    Invocation invocation;
    auto& options = invocation.options;
    options.address = QHostAddress(parser.value(address));
    bool portOk = false;
    const uint portNumber = parser.value(port).toUInt(&portOk);
    if (options.address.isNull() || !portOk || portNumber > 65535) {
        throw std::runtime_error("bad --address or --port");
    }
    options.port = static_cast<quint16>(portNumber);
    options.congestion = parser.value(congestion).toLatin1();
    invocation.makeCertIn = parser.value(makeCert);
    options.certFile = parser.value(cert);
    options.keyFile = parser.value(key);
    if (invocation.makeCertIn.isEmpty() ==
        (options.certFile.isEmpty() || options.keyFile.isEmpty())) {
        throw std::runtime_error("give either --cert FILE --key FILE or --make-cert DIR");
    }
    return invocation;
}

}  // namespace

int main(int argc, char** argv) {
    // Qt's TLS path allocates and frees a buffer of the size in flight on every write; with
    // glibc's defaults that memory goes back to the system each time and comes back page fault
    // by page fault, which costs several times the encryption. Keep it.
    mallopt(M_MMAP_THRESHOLD, 16 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 128 * 1024 * 1024);
    QCoreApplication app(argc, argv);
    tarvik::SignalWatcher watcher;  // before any thread starts
    QObject::connect(&watcher, &tarvik::SignalWatcher::terminationRequested, &app,
                     [] { QCoreApplication::quit(); });
    try {
        Invocation invocation = parse(app);
        if (!invocation.makeCertIn.isEmpty()) {
            QStringList hosts{invocation.options.address.toString(), QStringLiteral("127.0.0.1"),
                              QStringLiteral("localhost")};
            hosts.removeDuplicates();
            QDir().mkpath(invocation.makeCertIn);
            const TestCertificate made = TestCertificate::make(invocation.makeCertIn, hosts);
            invocation.options.certFile = QFileInfo(made.certFile).absoluteFilePath();
            invocation.options.keyFile = made.keyFile;
        }
        SpeedServiceStandIn service(invocation.options);
        service.start();
        std::printf("origin %s\n", qPrintable(service.origin()));
        if (!invocation.makeCertIn.isEmpty()) {
            std::printf("cacert %s\n", qPrintable(invocation.options.certFile));
        }
        std::fflush(stdout);
        return app.exec();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tarvik-speed-standin: %s\n", e.what());
        return 1;
    }
}
