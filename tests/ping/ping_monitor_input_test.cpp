#include "ping/ping_monitor.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tarvik {
namespace {

TEST(PingMonitorInput, PortRange) {
    const struct {
        const char* text;
        std::optional<int> port;
    } cases[] = {
        {"0", std::nullopt},   {"1", 1},
        {"65535", 65535},      {"65536", std::nullopt},
        {"443", 443},          {"  80  ", 80},
        {"+22", 22},           {"-22", std::nullopt},
        {"-0", std::nullopt},  {"0080", 80},
        {"", std::nullopt},    {"   ", std::nullopt},
        {"+", std::nullopt},   {"8 0", std::nullopt},
        {"80a", std::nullopt}, {"0x50", std::nullopt},
        {"1.5", std::nullopt}, {"99999999999999999999", std::nullopt},
        {"++1", std::nullopt}, {"\t8080\n", 8080},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parsePingPort(QString::fromUtf8(c.text)), c.port) << c.text;
    }
}

TEST(PingMonitorInput, HostRules) {
    const std::string empty = "Enter a host name or IP address to probe.";
    const std::string odd = "That does not look like a host name or IP address.";
    const struct {
        const char* text;
        std::optional<std::string> error;
    } cases[] = {
        {"", empty},
        {"   ", empty},
        {"1.1.1.1", std::nullopt},
        {"  example.org  ", std::nullopt},
        {"my_host-1.local", std::nullopt},
        {"[2001:db8::1]", std::nullopt},
        {"fe80::1", std::nullopt},
        {"host name", odd},
        {"bücher.de", odd},
        {"host:80?", odd},
        {"a@b", odd},
        // IPv6: whole literals only, with a zone where one is given.
        {"fe80::1%eth0", std::nullopt},
        {"[fe80::1%2]", std::nullopt},
        {"::1", std::nullopt},
        {"[::1", odd},
        {"::1]", odd},
        {"[[::1]]", odd},
        {"fe80::1%", odd},
        {"fe80::1%eth 0", odd},
        {"1.2.3.4%eth0", odd},
        {":::", odd},
        {"host:80", odd},
        {"[example.org]", odd},
    };
    for (const auto& c : cases) {
        const std::optional<QString> error = pingHostError(QString::fromUtf8(c.text));
        EXPECT_EQ(error ? std::optional(error->toStdString()) : std::nullopt, c.error) << c.text;
    }
}

TEST(PingMonitorInput, SlashAsksForABareHost) {
    for (const char* text : {"https://example.org", "example.org/status", "10.0.0.1/24", "/"}) {
        const std::optional<QString> error = pingHostError(QString::fromUtf8(text));
        ASSERT_TRUE(error) << text;
        const QString message = *error;
        EXPECT_TRUE(
            message.startsWith(QStringLiteral("Enter just a host, with no scheme or path — \"")));
        EXPECT_TRUE(message.endsWith(QStringLiteral("\".")));
        // The example host appears bare, then as a web address with a scheme and a path.
        const qsizetype notAt = message.indexOf(QStringLiteral("\", not \""));
        ASSERT_GT(notAt, 0);
        const qsizetype open = message.indexOf(u'"');
        const QString bare = message.mid(open + 1, notAt - open - 1);
        const QString url = message.mid(notAt + 8, message.size() - notAt - 8 - 2);
        EXPECT_FALSE(bare.isEmpty());
        EXPECT_FALSE(pingHostError(bare).has_value()) << bare.toStdString();
        EXPECT_TRUE(url.contains(QStringLiteral("://") + bare + QStringLiteral("/")))
            << url.toStdString();
    }
}

}  // namespace
}  // namespace tarvik
