#pragma once

// The ICMP and ICMPv6 message types an echo session sends and reads, for both the packets and
// the kernel filter that lets only ours through.
namespace tarvik::icmp {

inline constexpr int kEchoRequestV4 = 8;
inline constexpr int kEchoReplyV4 = 0;
inline constexpr int kUnreachableV4 = 3;
inline constexpr int kTimeExceededV4 = 11;
inline constexpr int kEchoRequestV6 = 128;
inline constexpr int kEchoReplyV6 = 129;
inline constexpr int kUnreachableV6 = 1;
inline constexpr int kTimeExceededV6 = 3;

}  // namespace tarvik::icmp
