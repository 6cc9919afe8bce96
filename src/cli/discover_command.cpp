#include "cli/discover_command.h"

#include "client/tarvik_discovery.h"
#include "platform/linux/avahi_mdns.h"

#include <QCoreApplication>
#include <QCoroTimer>

#include <cstdio>

namespace tarvik {

namespace {

QCoro::Task<> discover(std::chrono::milliseconds timeout, int& status) {
    AvahiMdns mdns;
    TarvikDiscovery discovery([&mdns](QString type) { return mdns.browse(type); });
    try {
        co_await discovery.start();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "tarvik-cli: %s\n", error.what());
        status = 1;
        QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
        co_return;
    }
    co_await QCoro::sleepFor(timeout);
    for (const DiscoveredServer& server : discovery.servers()) {
        std::printf("%s\t%s\t%s:%u\n", server.name.toLocal8Bit().constData(),
                    server.model.toLocal8Bit().constData(), server.host.toLocal8Bit().constData(),
                    server.port);
    }
    std::fflush(stdout);
    co_await discovery.stop();
    QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

}  // namespace

int runDiscoverCommand(const QStringList& arguments) {
    double seconds = 3;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        bool ok = false;
        if (arguments[i] == QLatin1String("--timeout") && i + 1 < arguments.size()) {
            seconds = arguments[++i].toDouble(&ok);
        }
        if (!ok || seconds <= 0 || seconds > 3600) {
            return 2;
        }
    }
    int status = 0;
    auto task = discover(std::chrono::milliseconds(static_cast<qint64>(seconds * 1000)), status);
    QCoreApplication::exec();
    return status;
}

}  // namespace tarvik
