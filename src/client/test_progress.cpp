#include "client/test_progress.h"

namespace tarvik {

QString testPhaseName(TestPhase phase) {
    switch (phase) {
        case TestPhase::ping:
            return QStringLiteral("ping");
        case TestPhase::download:
            return QStringLiteral("download");
        case TestPhase::upload:
            return QStringLiteral("upload");
        case TestPhase::done:
            return QStringLiteral("done");
        case TestPhase::error:
            return QStringLiteral("error");
    }
    return {};
}

}  // namespace tarvik
