#include "internet/internet_disclosure.h"

namespace tarvik {

QString speedTestServiceHost() {
    return QStringLiteral("speed.cloudflare.com");
}

InternetDisclosure internetDisclosure() {
    return {
        QStringLiteral("This test leaves your network"),
        {
            QStringLiteral("Tarvik's speed tests run between your own devices and stay on "
                           "your local network. This one cannot: to measure your internet "
                           "connection it has to send and receive data across it, using "
                           "Cloudflare's public speed-test service at ") +
                speedTestServiceHost() + u'.',
            QStringLiteral("Cloudflare will see your public IP address and the traffic of this "
                           "test, the same as it would for any website you open. Tarvik has no "
                           "servers of its own \u2014 your results are stored only on this device "
                           "and are never uploaded to us or to anyone else."),
            QStringLiteral("You only need to agree once. Every other Tarvik tool keeps working "
                           "without it."),
        },
    };
}

}  // namespace tarvik
