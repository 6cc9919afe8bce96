#include "net/errors.h"
#include "ping/ping_monitor.h"

#include <gtest/gtest.h>

#include <netdb.h>

#include <cerrno>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>

namespace tarvik {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;
constexpr milliseconds kTimeout{2000};

struct ErrorCase {
    const char* name;
    std::function<std::unique_ptr<std::exception>()> error;
    milliseconds elapsed;
    PingOutcome outcome;
};

std::unique_ptr<std::exception> plain(const char* text) {
    return std::make_unique<std::runtime_error>(text);
}
std::unique_ptr<std::exception> fromErrno(int code) {
    return std::make_unique<SocketError>(SocketError::fromErrno("Connection failed", code));
}
std::unique_ptr<std::exception> fromGai(int code) {
    return std::make_unique<SocketError>(SocketError::fromGaiCode("Host lookup of 'x'", code));
}

TEST(PingRules, ClassifiesFailedAttempts) {
    const ErrorCase cases[] = {
        // Lookup failures in each wording, and by the resolver's code whatever its words.
        {"dart wording", [] { return plain("Failed host lookup: 'nope.example'"); }, 5ms,
         PingOutcome::dnsFailure},
        {"bsd wording", [] { return plain("nodename nor servname provided, or not known"); }, 5ms,
         PingOutcome::dnsFailure},
        {"glibc wording", [] { return plain("Name or service not known"); }, 5ms,
         PingOutcome::dnsFailure},
        {"EAI_NONAME", [] { return fromGai(EAI_NONAME); }, 5ms, PingOutcome::dnsFailure},
        {"EAI_AGAIN (temporary failure)", [] { return fromGai(EAI_AGAIN); }, 2000ms,
         PingOutcome::dnsFailure},
        {"EAI_FAIL", [] { return fromGai(EAI_FAIL); }, 5ms, PingOutcome::dnsFailure},
        {"lookup code with no wording",
         [] {
             return std::make_unique<SocketError>(ErrorKind::nameLookup, "lookup", EAI_NODATA, "");
         },
         5ms, PingOutcome::dnsFailure},
        // Refusal by text and by code.
        {"refused words", [] { return plain("Connection refused"); }, 1ms, PingOutcome::refused},
        {"refused code 111",
         [] { return std::make_unique<SocketError>(ErrorKind::other, "failed", 111, "?"); }, 1ms,
         PingOutcome::refused},
        {"ECONNREFUSED", [] { return fromErrno(ECONNREFUSED); }, 1ms, PingOutcome::refused},
        // The operating system kept the attempt here.
        {"EPERM", [] { return fromErrno(EPERM); }, 1ms, PingOutcome::permissionDenied},
        {"EACCES", [] { return fromErrno(EACCES); }, 1ms, PingOutcome::permissionDenied},
        {"permission words", [] { return plain("Permission denied"); }, 1ms,
         PingOutcome::permissionDenied},
        // Time-outs: a missed deadline, or the words, however early.
        {"async deadline", [] { return std::make_unique<AsyncTimeoutError>("connect", kTimeout); },
         2000ms, PingOutcome::timeout},
        {"timed out words", [] { return plain("Connection timed out"); }, 10ms,
         PingOutcome::timeout},
        {"timeout word", [] { return plain("SocketTimeout"); }, 10ms, PingOutcome::timeout},
        {"ETIMEDOUT", [] { return fromErrno(ETIMEDOUT); }, 10ms, PingOutcome::timeout},
        // An unworded error: early is unreachable, at the time-out a time-out.
        {"no route early", [] { return fromErrno(EHOSTUNREACH); }, 300ms, PingOutcome::unreachable},
        {"no route at the time-out", [] { return fromErrno(EHOSTUNREACH); }, 2000ms,
         PingOutcome::timeout},
        {"plain early", [] { return plain("Software caused it"); }, 1999ms,
         PingOutcome::unreachable},
        {"plain late", [] { return plain("Software caused it"); }, 2500ms, PingOutcome::timeout},
    };
    for (const ErrorCase& c : cases) {
        EXPECT_EQ(classifyPingOutcome(*c.error(), c.elapsed, kTimeout), c.outcome) << c.name;
    }
}

PingSample sample(int seq, PingOutcome outcome, std::optional<double> rtt = std::nullopt) {
    return PingSample{seq, outcome, rtt};
}

TEST(PingRules, SummarizesAWindow) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        const char* name;
        QList<PingSample> samples;
        PingSummary summary;
    } cases[] = {
        {"empty", {}, PingSummary{}},
        {"one answer",
         {sample(1, PingOutcome::connected, 4.0)},
         {.sent = 1, .answered = 1, .minMs = 4.0, .meanMs = 4.0, .maxMs = 4.0, .lossPercent = 0}},
        {"answers, jitter in sample order",
         {sample(1, PingOutcome::connected, 10.0), sample(2, PingOutcome::refused, 14.0),
          sample(3, PingOutcome::connected, 12.0)},
         {.sent = 3,
          .answered = 3,
          .minMs = 10.0,
          .meanMs = 12.0,
          .maxMs = 14.0,
          .jitterMs = 3.0,
          .lossPercent = 0}},
        {"a lost probe among answers; errors are not loss",
         {sample(1, PingOutcome::connected, 2.0), sample(2, PingOutcome::timeout),
          sample(3, PingOutcome::dnsFailure), sample(4, PingOutcome::unreachable),
          sample(5, PingOutcome::permissionDenied), sample(6, PingOutcome::connected, 4.0),
          sample(7, PingOutcome::connected, 6.0), sample(8, PingOutcome::timeout)},
         {.sent = 8,
          .answered = 3,
          .lost = 2,
          .errors = 3,
          .minMs = 2.0,
          .meanMs = 4.0,
          .maxMs = 6.0,
          .jitterMs = 2.0,
          .lossPercent = 40.0}},
        {"only errors: no loss figure",
         {sample(1, PingOutcome::dnsFailure), sample(2, PingOutcome::dnsFailure)},
         {.sent = 2, .errors = 2}},
        {"all lost",
         {sample(1, PingOutcome::timeout), sample(2, PingOutcome::timeout)},
         {.sent = 2, .lost = 2, .lossPercent = 100.0}},
        {"an echo the network answered unreachable left and was lost",
         {sample(1, PingOutcome::echoReply, 3.0), sample(2, PingOutcome::hostUnreachable),
          sample(3, PingOutcome::timeout), sample(4, PingOutcome::echoReply, 5.0)},
         {.sent = 4,
          .answered = 2,
          .lost = 2,
          .minMs = 3.0,
          .meanMs = 4.0,
          .maxMs = 5.0,
          .jitterMs = 2.0,
          .lossPercent = 50.0}},
        {"an answer without a finite time counts but adds no time",
         {sample(1, PingOutcome::refused, nan), sample(2, PingOutcome::connected),
          sample(3, PingOutcome::connected, 1.5)},
         {.sent = 3, .answered = 3, .minMs = 1.5, .meanMs = 1.5, .maxMs = 1.5, .lossPercent = 0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(summarizePings(c.samples), c.summary) << c.name;
    }
}

TEST(PingRules, LossHeadline) {
    const struct {
        PingSummary summary;
        const char* headline;
    } cases[] = {
        {PingSummary{}, "Waiting for the first probe."},
        {{.sent = 3, .errors = 3}, "No probe could be sent yet."},
        {{.sent = 5, .answered = 4, .errors = 1, .lossPercent = 0},
         "Every probe was answered \u2014 nothing was dropped."},
        {{.sent = 57, .answered = 54, .lost = 3}, "3 of 57 probes got no answer."},
        {{.sent = 60, .answered = 57, .lost = 1, .errors = 2}, "1 of 58 probes got no answer."},
        {{.sent = 2, .lost = 2}, "2 of 2 probes got no answer."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lossHeadline(c.summary).toStdString(), c.headline);
    }
}

TEST(PingRules, LossFigureBoundaries) {
    const struct {
        std::optional<double> loss;
        const char* text;
    } cases[] = {
        {std::nullopt, "\u2014"},
        {std::numeric_limits<double>::infinity(), "\u2014"},
        {std::numeric_limits<double>::quiet_NaN(), "\u2014"},
        {0.0, "0%"},
        {0.04, "0.0%"},
        {0.4, "0.4%"},
        {1.724, "1.7%"},
        {4.2, "4.2%"},
        {9.94, "9.9%"},
        {9.96, "10.0%"},
        {10.0, "10%"},
        {37.4, "37%"},
        {100.0, "100%"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatLossPercent(c.loss).toStdString(), c.text) << (c.loss ? *c.loss : -1.0);
    }
}

}  // namespace
}  // namespace tarvik
