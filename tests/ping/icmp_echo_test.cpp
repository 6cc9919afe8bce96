// ICMP echo packets and what a received packet means for the echo in flight, as tables; the
// headline of an ended session. The sockets themselves are tried in ping_namespace_test.
#include "ping/icmp_echo.h"
#include "ping/ping_monitor.h"

#include <gtest/gtest.h>

#include <netinet/in.h>

#include <vector>

namespace tarvik {
namespace {

using Bytes = std::vector<std::byte>;

Bytes echo(int type, quint16 id, quint16 seq) {
    Bytes packet(16, std::byte(0));
    packet[0] = std::byte(type);
    packet[4] = std::byte(id >> 8);
    packet[5] = std::byte(id & 0xff);
    packet[6] = std::byte(seq >> 8);
    packet[7] = std::byte(seq & 0xff);
    return packet;
}

Bytes ipv4Header() {
    Bytes header(20, std::byte(0));
    header[0] = std::byte(0x45);
    return header;
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

// An ICMP error (IPv4) quoting `quoted` behind the original IP header.
Bytes errorV4(int type, const Bytes& quoted) {
    Bytes header(8, std::byte(0));
    header[0] = std::byte(type);
    return concat({header, ipv4Header(), quoted});
}

Bytes errorV6(int type, const Bytes& quoted) {
    Bytes header(8, std::byte(0));
    header[0] = std::byte(type);
    return concat({header, Bytes(40, std::byte(0)), quoted});
}

TEST(IcmpEcho, OnlyTheReplyWithOurIdentifierAndSequenceCounts) {
    constexpr quint16 id = 0x1234;
    constexpr quint16 seq = 7;
    const auto raw = IcmpSocketKind::raw;
    const auto datagram = IcmpSocketKind::datagram;
    const struct {
        const char* what;
        Bytes packet;
        int family;
        IcmpSocketKind kind;
        EchoMatch match;
    } cases[] = {
        {"our reply, datagram socket", echo(0, id, seq), AF_INET, datagram, EchoMatch::reply},
        {"our reply behind the IP header, raw socket", concat({ipv4Header(), echo(0, id, seq)}),
         AF_INET, raw, EchoMatch::reply},
        {"another process's echo reply", concat({ipv4Header(), echo(0, 0x4321, seq)}), AF_INET, raw,
         EchoMatch::notOurs},
        {"the reply to an older echo", echo(0, id, seq - 1), AF_INET, datagram, EchoMatch::notOurs},
        {"our own request seen on loopback", concat({ipv4Header(), echo(8, id, seq)}), AF_INET, raw,
         EchoMatch::notOurs},
        {"a raw packet without its IP header", echo(0, id, seq), AF_INET, raw, EchoMatch::notOurs},
        {"destination unreachable about our echo",
         concat({ipv4Header(), errorV4(3, echo(8, id, seq))}), AF_INET, raw,
         EchoMatch::unreachable},
        {"time exceeded about our echo", concat({ipv4Header(), errorV4(11, echo(8, id, seq))}),
         AF_INET, raw, EchoMatch::unreachable},
        {"unreachable about another process's echo",
         concat({ipv4Header(), errorV4(3, echo(8, 0x4321, seq))}), AF_INET, raw,
         EchoMatch::notOurs},
        {"too short to be anything", Bytes(5, std::byte(0)), AF_INET, datagram, EchoMatch::notOurs},
        {"our ICMPv6 reply", echo(129, id, seq), AF_INET6, raw, EchoMatch::reply},
        {"an ICMPv6 reply to another sequence", echo(129, id, seq + 1), AF_INET6, datagram,
         EchoMatch::notOurs},
        {"ICMPv6 unreachable about our echo", errorV6(1, echo(128, id, seq)), AF_INET6, raw,
         EchoMatch::unreachable},
        {"ICMPv6 unreachable about another echo", errorV6(1, echo(128, id + 1, seq)), AF_INET6, raw,
         EchoMatch::notOurs},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(matchEchoPacket(c.packet, c.family, c.kind, id, seq), c.match) << c.what;
    }
    EXPECT_TRUE(isOurEchoRequest(echo(8, id, seq), AF_INET, id, seq));
    EXPECT_FALSE(isOurEchoRequest(echo(8, id, seq + 1), AF_INET, id, seq));
    EXPECT_TRUE(isOurEchoRequest(echo(128, id, seq), AF_INET6, id, seq));
    EXPECT_FALSE(isOurEchoRequest(echo(8, id, seq), AF_INET6, id, seq));
}

TEST(IcmpEcho, RequestsCarryIdentifierSequenceAndAValidChecksum) {
    const auto v4 = echoRequest(AF_INET, 0xbeef, 0x0102);
    EXPECT_EQ(std::to_integer<int>(v4[0]), 8);
    EXPECT_EQ(std::to_integer<int>(v4[4]), 0xbe);
    EXPECT_EQ(std::to_integer<int>(v4[5]), 0xef);
    EXPECT_EQ(std::to_integer<int>(v4[6]), 0x01);
    EXPECT_EQ(std::to_integer<int>(v4[7]), 0x02);
    // The one's complement sum of a packet with its checksum is all ones.
    quint32 sum = 0;
    for (std::size_t i = 0; i < v4.size(); i += 2) {
        sum += quint32(std::to_integer<int>(v4[i]) << 8 | std::to_integer<int>(v4[i + 1]));
    }
    while (sum >> 16) {
        sum = (sum & 0xffff) + (sum >> 16);
    }
    EXPECT_EQ(sum, 0xffffu);
    const auto v6 = echoRequest(AF_INET6, 1, 2);
    EXPECT_EQ(std::to_integer<int>(v6[0]), 128);
    EXPECT_EQ(v6.size(), 64u);  // 8 bytes of header and 56 of data, as ping sends
}

TEST(IcmpEcho, TheSentenceWidensTheAdmittedRangeToTheGroup) {
    const struct {
        gid_t gid;
        const char* range;
        const char* sysctl;
    } cases[] = {
        {1000, "1 0", "net.ipv4.ping_group_range=\"1000 1000\""},  // nobody admitted
        {1000, "100\t200", "net.ipv4.ping_group_range=\"100 1000\""},
        {5, "100 200", "net.ipv4.ping_group_range=\"5 200\""},
        {0, "garbage", "net.ipv4.ping_group_range=\"0 0\""},
    };
    for (const auto& c : cases) {
        const QString sentence = icmpUnavailableSentence(c.gid, QString::fromLatin1(c.range));
        EXPECT_TRUE(sentence.contains(QString::fromLatin1(c.sysctl))) << sentence.toStdString();
        EXPECT_TRUE(sentence.contains("TCP connect works meanwhile"));
        EXPECT_FALSE(sentence.contains(u'`'));
    }
}

TEST(PingWording, AnEndedSessionIsToldAsEnded) {
    PingSummary nothingSent;
    nothingSent.sent = 2;
    nothingSent.errors = 2;
    PingSummary nothingCompleted;
    PingSummary answered;
    answered.sent = answered.answered = 3;
    EXPECT_EQ(finishedLossHeadline(nothingSent),
              "No probe could be sent, so nothing was measured.");
    EXPECT_EQ(finishedLossHeadline(nothingCompleted),
              "The session ended before any probe completed.");
    EXPECT_EQ(finishedLossHeadline(answered), lossHeadline(answered));
    EXPECT_EQ(pingOutcomeWords(PingOutcome::dnsFailure), "host name not found");
    EXPECT_EQ(pingOutcomeWords(PingOutcome::echoReply), "echo reply");
    EXPECT_TRUE(isAnswered(PingOutcome::echoReply));
}

}  // namespace
}  // namespace tarvik
