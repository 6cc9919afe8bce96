#pragma once

#include "probe/probe_clock.h"
#include "probe/probe_outcome.h"
#include "scan/hardware_makers.h"
#include "scan/neighbour_table.h"
#include "scan/resolution_nudge.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

namespace tarvik {

// What a DeviceScanner asks of the world outside it; tests script each one.
struct ScanOperations {
    // (IPv4 text, port, time-out) → what the connect attempt showed.
    std::function<QCoro::Task<ProbeOutcome>(QString, int, std::chrono::milliseconds)> probe;
    // IPv4 text → the reverse DNS name, or nothing.
    std::function<QCoro::Task<std::optional<QString>>(QString)> reverseLookup;
    // The kernel's neighbour table, read when the sweep begins and after it.
    std::function<QList<NeighbourEntry>()> neighbourTable;
    ProbeClock clock;
    // The IEEE registry of hardware-address blocks, read once per scan after the sweep; none:
    // no maker is named.
    std::function<HardwareMakers()> hardwareMakers;
    // IPv4 text → one ARP request (or a datagram that makes the kernel send one), so that the
    // neighbour table tells who lives there before any port is tried. None: every address is probed
    // on every port.
    std::function<NudgeOutcome(QString)> nudge;
    // How many entries the neighbour table may hold; none or absent: the kernel's default, 1024.
    std::function<std::optional<int>()> neighbourLimit;
    // Every address of this machine (IPv4 and IPv6): those besides its LAN address are this
    // device too, never probed nor listed apart. Absent: only the LAN address is.
    std::function<QStringList()> ownAddresses;
    // (this machine's LAN address) → asks every IPv6 node on its link to answer (an echo to all
    // nodes), sent when the sweep begins; none: the IPv6 neighbour table is only read.
    std::function<void(QString)> greetIpv6;
    // The IPv6 neighbours on that link, read after the sweep; none: IPv6 is not looked at.
    std::function<QList<NeighbourEntry>()> ipv6Neighbours;

    // TCP connects on the event loop, getnameinfo on a small pool, netlink (with the ARP replies
    // the nudge read), the steady clock, ARP requests on a packet socket with CAP_NET_RAW and
    // datagrams without it.
    static ScanOperations system();
};

}  // namespace tarvik
