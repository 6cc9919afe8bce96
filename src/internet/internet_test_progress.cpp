#include "internet/internet_test_progress.h"

namespace tarvik {

QString internetPhaseName(InternetPhase phase) {
    switch (phase) {
        case InternetPhase::ping:
            return QStringLiteral("ping");
        case InternetPhase::download:
            return QStringLiteral("download");
        case InternetPhase::upload:
            return QStringLiteral("upload");
        case InternetPhase::done:
            return QStringLiteral("done");
        case InternetPhase::error:
            return QStringLiteral("error");
    }
    return {};
}

QString InternetTestResult::toString() const {
    const QString grade = latency.grade ? gradeLetter(*latency.grade) : QStringLiteral("null");
    return QStringLiteral("InternetTestResult(%1/%2 Mbps, ping %3ms, grade %4)")
        .arg(downloadMbps, 0, 'f', 1)
        .arg(uploadMbps, 0, 'f', 1)
        .arg(pingMs, 0, 'f', 1)
        .arg(grade);
}

}  // namespace tarvik
