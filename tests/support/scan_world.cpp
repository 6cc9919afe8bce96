#include "support/scan_world.h"

#include <QCoroTimer>

#include <memory>

namespace tarvik::testing {

namespace {

using std::chrono::milliseconds;
using namespace std::chrono_literals;

QCoro::Task<> waitWhile(std::function<bool()> held) {
    while (held()) {
        co_await QCoro::sleepFor(5ms);
    }
}

}  // namespace

void ScanWorld::setHost(const QString& ip, ProbeOutcome outcome, QList<int> openPorts) {
    std::lock_guard lock(_mutex);
    _hosts.insert(ip, Host{outcome, std::move(openPorts)});
}

void ScanWorld::setReverseName(const QString& ip, const QString& name) {
    std::lock_guard lock(_mutex);
    _reverseNames.insert(ip, name);
}

void ScanWorld::setNeighbour(const QString& ip, const QString& hardwareAddress) {
    std::lock_guard lock(_mutex);
    _neighbours << NeighbourEntry{ip, hardwareAddress, NeighbourState::reachable, milliseconds(0)};
}

void ScanWorld::setMakersCsv(const QString& csv) {
    std::lock_guard lock(_mutex);
    _makersCsv = csv;
}

void ScanWorld::setSilence(ProbeOutcome outcome) {
    std::lock_guard lock(_mutex);
    _silence = outcome;
}

void ScanWorld::clear() {
    std::lock_guard lock(_mutex);
    _hosts.clear();
    _reverseNames.clear();
    _neighbours.clear();
    _silence = ProbeOutcome::unreachable;
}

ProbeOutcome ScanWorld::_outcome(const QString& ip, int port) const {
    std::lock_guard lock(_mutex);
    const auto host = _hosts.constFind(ip);
    if (host == _hosts.cend()) {
        return _silence;
    }
    return host->openPorts.contains(port) ? ProbeOutcome::open : host->outcome;
}

std::optional<QString> ScanWorld::_reverseName(const QString& ip) const {
    std::lock_guard lock(_mutex);
    const auto name = _reverseNames.constFind(ip);
    return name == _reverseNames.cend() ? std::nullopt : std::optional<QString>(*name);
}

ScanOperations ScanWorld::operations() {
    auto started = std::make_shared<std::atomic<int>>(0);
    auto now = std::make_shared<std::atomic<qint64>>(0);
    return ScanOperations{
        [this, started](QString host, int port, milliseconds) -> QCoro::Task<ProbeOutcome> {
            ++probes;
            const int number = ++*started;
            co_await QCoro::sleepFor(0ms);
            co_await waitWhile([this, number] {
                const int limit = sweepLimit;
                return limit >= 0 && number > limit;
            });
            co_return _outcome(host, port);
        },
        [this](QString ip) -> QCoro::Task<std::optional<QString>> {
            ++lookups;
            co_await waitWhile([this] { return holdNames.load(); });
            co_return _reverseName(ip);
        },
        [this] {
            std::lock_guard lock(_mutex);
            return _neighbours;
        },
        ProbeClock{[now] { return milliseconds(now->load()); },
                   [now](milliseconds delay) -> QCoro::Task<> {
                       *now += std::max<qint64>(1, delay.count());
                       co_await QCoro::sleepFor(0ms);
                   }},
        [this] {
            std::lock_guard lock(_mutex);
            HardwareMakers makers;
            makers.addCsv(_makersCsv);
            return makers;
        },
    };
}

}  // namespace tarvik::testing
