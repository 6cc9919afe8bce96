#include "internet/bottleneck.h"

#include <algorithm>
#include <cmath>

namespace tarvik {

namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;
using std::chrono::system_clock;

constexpr double kBalancedRatio = 0.75;
constexpr microseconds kReferenceMaxAge{86'400'000'000};

system_clock::time_point toTimePoint(const QDateTime& time) {
    return system_clock::time_point{milliseconds{time.toMSecsSinceEpoch()}};
}

// A result recorded in the future (a clock set back since) counts as recorded now.
bool isRecent(const QDateTime& recordedAt, system_clock::time_point now) {
    if (!recordedAt.isValid()) {
        return false;
    }
    return std::chrono::floor<microseconds>(now - toTimePoint(recordedAt)) <= kReferenceMaxAge;
}

// The link this device tested over when it recorded the entry. Rows from before that was kept
// say only what their writer saw, and are read as they always were.
const QString& ownLinkOf(const HistoryEntry& entry) {
    return entry.ownNetworkType ? *entry.ownNetworkType : entry.networkType;
}

bool qualifies(const HistoryEntry& entry, const QString& networkId, const QString& networkType,
               system_clock::time_point now) {
    return !entry.sameHost && ownLinkOf(entry) == networkType && entry.networkId &&
           *entry.networkId == networkId && _usable(entry.dlMbps) && isRecent(entry.createdAt, now);
}

const HistoryEntry* bestReference(const QList<HistoryEntry>& entries, const QString& networkId,
                                  const QString& networkType, system_clock::time_point now) {
    const HistoryEntry* best = nullptr;
    for (const HistoryEntry& entry : entries) {
        // Strictly greater: among equal figures the newest, seen first, stays.
        if (qualifies(entry, networkId, networkType, now) &&
            (best == nullptr || entry.dlMbps > best->dlMbps)) {
            best = &entry;
        }
    }
    return best;
}

QString networkWords(const std::optional<QString>& lanNetworkType) {
    if (lanNetworkType == QStringLiteral("wifi")) {
        return QStringLiteral("your Wi-Fi");
    }
    if (lanNetworkType == QStringLiteral("ethernet")) {
        return QStringLiteral("your wired network");
    }
    return QStringLiteral("your local network");
}

}  // namespace

QString BottleneckAssessment::sentence() const {
    return bottleneckSentence(verdict, lanNetworkType);
}

std::optional<QString> BottleneckAssessment::causeNote() const {
    switch (verdict) {
        case BottleneckCase::internetLimited:
            return QStringLiteral(
                "This shows where the limit is, not why. A plan ceiling, congestion between you "
                "and your provider, and a failing modem all look the same from here.");
        case BottleneckCase::lanLimited:
            return QStringLiteral(
                "This shows where the limit is, not why. Distance from the access point, "
                "interference, old cabling and a slow switch port all look the same from here.");
        case BottleneckCase::balanced:
        case BottleneckCase::unknown:
            break;
    }
    return std::nullopt;
}

bool BottleneckAssessment::lanReferenceWasWireless() const {
    return lanMbps.has_value() && lanNetworkType == QStringLiteral("wifi");
}

BottleneckAssessment assessBottleneck(const QList<HistoryEntry>& entries,
                                      const std::optional<QString>& networkId,
                                      const QString& networkType,
                                      std::chrono::system_clock::time_point now,
                                      double internetMbps) {
    BottleneckAssessment noReference{BottleneckCase::unknown, internetMbps};
    noReference.unlabelledLanResults =
        std::any_of(entries.begin(), entries.end(),
                    [](const HistoryEntry& entry) { return !entry.networkId.has_value(); });
    if (!networkId) {
        return noReference;
    }
    const HistoryEntry* reference = bestReference(entries, *networkId, networkType, now);
    if (reference == nullptr) {
        return noReference;
    }
    const BottleneckCase verdict = bottleneckVerdict(internetMbps, reference->dlMbps);
    if (verdict == BottleneckCase::unknown) {
        return noReference;
    }
    return {verdict, internetMbps, reference->dlMbps, reference->createdAt, ownLinkOf(*reference)};
}

BottleneckCase bottleneckVerdict(double internetMbps, double lanMbps) {
    if (!_usable(internetMbps) || !_usable(lanMbps)) {
        return BottleneckCase::unknown;
    }
    const double ratio = std::min(internetMbps, lanMbps) / std::max(internetMbps, lanMbps);
    if (ratio >= kBalancedRatio) {
        return BottleneckCase::balanced;
    }
    return internetMbps < lanMbps ? BottleneckCase::internetLimited : BottleneckCase::lanLimited;
}

bool _usable(double mbps) {
    return std::isfinite(mbps) && mbps > 0;
}

QString bottleneckSentence(BottleneckCase verdict, const std::optional<QString>& lanNetworkType) {
    const QString network = networkWords(lanNetworkType);
    switch (verdict) {
        case BottleneckCase::internetLimited:
            return _capitalise(network) +
                   QStringLiteral(" isn't the limit \u2014 your internet connection is.");
        case BottleneckCase::lanLimited:
            return QStringLiteral("Your internet connection is faster than ") + network +
                   QStringLiteral(" is carrying \u2014 the limit is inside your own network.");
        case BottleneckCase::balanced:
            return QStringLiteral("Both sides are similar \u2014 neither ") + network +
                   QStringLiteral(" nor your internet connection stands out as the limit.");
        case BottleneckCase::unknown:
            break;
    }
    return QStringLiteral(
        "No recent LAN result on this network, so the limiting side is unknown \u2014 run a LAN "
        "test to find out.");
}

QString _capitalise(const QString& text) {
    // A character outside the BMP takes two code units.
    const qsizetype first =
        text.size() >= 2 && text.at(0).isHighSurrogate() && text.at(1).isLowSurrogate() ? 2 : 1;
    return text.left(first).toUpper() + text.mid(first);
}

}  // namespace tarvik
