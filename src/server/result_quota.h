#pragma once

#include <QHash>
#include <QString>

namespace tarvik {

// How many results one address may leave in the history while this server runs. The history
// keeps 500 rows in all, and each result costs only a test, which may be small: without a cap,
// one host running test after test could push every other peer's results out. A person testing
// from one device stays far below it; past it, that address's results are refused.
class ResultQuota {
public:
    static constexpr int kPerAddress = 100;

    explicit ResultQuota(int perAddress = kPerAddress) : _perAddress(perAddress) {}

    bool mayTake(const QString& ip) const { return _taken.value(ip) < _perAddress; }
    void took(const QString& ip) { ++_taken[ip]; }

private:
    const int _perAddress;
    QHash<QString, int> _taken;
};

}  // namespace tarvik
