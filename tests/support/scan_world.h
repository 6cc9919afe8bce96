#pragma once

// A local network for the device scanner that exists only in the test: chosen answers of chosen
// addresses, reverse names, a neighbour table, a clock that jumps instead of waiting, and gates
// that hold the sweep or the name lookups so that a screen can be seen mid-scan. Every other
// address is silent. Nothing reaches a real network.

#include "scan/scan_operations.h"

#include <QHash>
#include <QList>
#include <QString>

#include <atomic>
#include <mutex>

namespace tarvik::testing {

class ScanWorld {
public:
    // `ip` answers `outcome` on every port, except the open ones.
    void setHost(const QString& ip, ProbeOutcome outcome, QList<int> openPorts = {});
    void setReverseName(const QString& ip, const QString& name);
    // `ip` is in the neighbour table with `hardwareAddress`, as a device that answered ARP.
    void setNeighbour(const QString& ip, const QString& hardwareAddress);
    // The registry of makers in ieee-data's CSV form; empty: not installed.
    void setMakersCsv(const QString& csv);
    // What an address that nobody set answers (unreachable unless changed).
    void setSilence(ProbeOutcome outcome);
    void clear();

    // Probes after the first `count` of a scan wait until the limit is lifted (-1).
    std::atomic<int> sweepLimit{-1};
    // Reverse lookups wait while set.
    std::atomic<bool> holdNames{false};
    // Probes and lookups of every scan so far.
    std::atomic<int> probes{0};
    std::atomic<int> lookups{0};

    // The operations of one scan; its clock starts at zero.
    ScanOperations operations();

private:
    ProbeOutcome _outcome(const QString& ip, int port) const;
    std::optional<QString> _reverseName(const QString& ip) const;

    struct Host {
        ProbeOutcome outcome = ProbeOutcome::refused;
        QList<int> openPorts;
    };
    mutable std::mutex _mutex;  // the test writes, the engine thread reads
    QHash<QString, Host> _hosts;
    QHash<QString, QString> _reverseNames;
    QList<NeighbourEntry> _neighbours;
    QString _makersCsv =
        QStringLiteral("MA-L,001A2B,Acme Networks,Road\nMA-L,3C22FB,\"Widgets, Inc.\",Street\n");
    ProbeOutcome _silence = ProbeOutcome::unreachable;
};

}  // namespace tarvik::testing
