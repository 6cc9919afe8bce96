#pragma once

// The one way tests wait: turning the event loop of the calling thread until something has
// happened, with a deadline so that a fault fails the test instead of hanging it.

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <functional>

namespace tarvik::testing {

// Our code runs several times slower under ThreadSanitizer. Tests whose measuring windows are
// cut short for speed stretch them by this factor, so that data still flows inside them.
#if defined(__SANITIZE_THREAD__)
inline constexpr int kSanitizerSlowdown = 4;
#else
inline constexpr int kSanitizerSlowdown = 1;
#endif

// Turns the event loop until `done` answers true or the time runs out; answers `done()`.
bool waitUntil(const std::function<bool()>& done,
               std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Turns the event loop until the task has finished; false when the time ran out first.
bool finish(QCoro::Task<> task, std::chrono::milliseconds timeout = std::chrono::seconds(60));

// Runs the task to its end; answers the text of the failure it ended with, empty when it
// finished without one, and says so when the time ran out first.
QString failureOf(QCoro::Task<> task, std::chrono::milliseconds timeout = std::chrono::seconds(60));

// Delivers what is pending, deferred deletions included, a few times over.
void settle(int rounds = 3);

}  // namespace tarvik::testing
