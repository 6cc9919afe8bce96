#include "ping/echo_filter.h"

#include "ping/icmp_types.h"

#include <linux/filter.h>
#include <netinet/icmp6.h>
#include <sys/socket.h>

#include <array>

namespace tarvik {

namespace {

constexpr quint32 kAccept = 0xffff;  // the whole packet
constexpr quint32 kDrop = 0;

using namespace icmp;

constexpr sock_filter filterStatement(quint16 code, quint32 k) {
    return sock_filter{code, 0, 0, k};
}
constexpr sock_filter filterJumpIfEqual(quint32 k, quint8 ifTrue, quint8 ifFalse) {
    return sock_filter{BPF_JMP | BPF_JEQ | BPF_K, ifTrue, ifFalse, k};
}

// The ICMP message starts after the IPv4 header on a raw IPv4 socket (X holds its length) and at
// the start on an ICMPv6 socket (X is 0). Accepts our echo replies and the two error types.
std::array<sock_filter, 9> echoFilterProgram(bool ipv6, quint16 identifier) {
    const quint16 index = BPF_IND;
    return {{
        // 0: X = the IPv4 header's length, or 0
        ipv6 ? filterStatement(BPF_LDX | BPF_IMM, 0)
             : filterStatement(BPF_LDX | BPF_B | BPF_MSH, 0),
        // 1: A = the ICMP type
        filterStatement(BPF_LD | BPF_B | index, 0),
        // 2: an echo reply goes on to its identifier, anything else to the error types
        filterJumpIfEqual(ipv6 ? kEchoReplyV6 : kEchoReplyV4, 0, 2),
        // 3: A = the identifier
        filterStatement(BPF_LD | BPF_H | index, 4),
        // 4: ours: accept; another's: drop
        filterJumpIfEqual(identifier, 2, 3),
        // 5, 6: destination unreachable or time exceeded: accept; anything else: drop
        filterJumpIfEqual(ipv6 ? kUnreachableV6 : kUnreachableV4, 1, 0),
        filterJumpIfEqual(ipv6 ? kTimeExceededV6 : kTimeExceededV4, 0, 1),
        // 7, 8
        filterStatement(BPF_RET | BPF_K, kAccept),
        filterStatement(BPF_RET | BPF_K, kDrop),
    }};
}

}  // namespace

bool attachEchoFilter(int fd, int family, quint16 identifier) {
    const bool ipv6 = family == AF_INET6;
    if (ipv6) {
        // The kernel's own ICMPv6 type filter first: only replies and the two errors pass.
        icmp6_filter types;
        ICMP6_FILTER_SETBLOCKALL(&types);
        ICMP6_FILTER_SETPASS(kEchoReplyV6, &types);
        ICMP6_FILTER_SETPASS(kUnreachableV6, &types);
        ICMP6_FILTER_SETPASS(kTimeExceededV6, &types);
        ::setsockopt(fd, IPPROTO_ICMPV6, ICMP6_FILTER, &types, sizeof types);
    }
    std::array<sock_filter, 9> code = echoFilterProgram(ipv6, identifier);
    const sock_fprog filter{static_cast<unsigned short>(code.size()), code.data()};
    return ::setsockopt(fd, SOL_SOCKET, SO_ATTACH_FILTER, &filter, sizeof filter) == 0;
}

}  // namespace tarvik
