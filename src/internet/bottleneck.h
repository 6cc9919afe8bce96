#pragma once

#include "history/history_store.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <chrono>
#include <optional>

namespace tarvik {

// Which side limits the speed an internet test saw.
enum class BottleneckCase {
    internetLimited,  // the internet connection
    lanLimited,       // the local network
    balanced,         // neither stands out
    unknown,          // no usable LAN reference
};

// The internet download figure set against the best recent LAN result on the same network.
// The LAN fields are all present or all absent.
struct BottleneckAssessment {
    BottleneckCase verdict = BottleneckCase::unknown;
    double internetMbps = 0;
    std::optional<double> lanMbps;
    std::optional<QDateTime> lanAt;
    std::optional<QString> lanNetworkType;  // "wifi", "ethernet", ...
    // Whether the history holds LAN results that do not say which network they were taken on
    // (recorded before networks were kept), so could not be compared.
    bool unlabelledLanResults = false;

    QString sentence() const;
    // Why the limit sits where it does cannot be told apart from here; none unless one side
    // stands out.
    std::optional<QString> causeNote() const;
    bool lanReferenceWasWireless() const;

    bool operator==(const BottleneckAssessment&) const = default;
};

// `entries` are LAN results, newest first. A reference must be from the same network (key and
// type), not a test of this device against itself, and at most 24 hours old; the fastest one
// wins, the newest among equals. Without a network key or a reference the verdict is unknown.
BottleneckAssessment assessBottleneck(const QList<HistoryEntry>& entries,
                                      const std::optional<QString>& networkId,
                                      const QString& networkType,
                                      std::chrono::system_clock::time_point now,
                                      double internetMbps);

// Balanced when the smaller figure is at least 3/4 of the larger; unknown unless both are usable.
BottleneckCase bottleneckVerdict(double internetMbps, double lanMbps);

// Finite and greater than 0.
bool _usable(double mbps);

// The one-line answer for `verdict`, naming the LAN by its type.
QString bottleneckSentence(BottleneckCase verdict, const std::optional<QString>& lanNetworkType);

// The first character upper-cased, the rest unchanged.
QString _capitalise(const QString& text);

}  // namespace tarvik
