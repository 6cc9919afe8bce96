#pragma once

#include <QtGlobal>

namespace tarvik {

// Asks the kernel to hand the raw ICMP socket `fd` of `family` only what concerns echoes of
// `identifier`: echo replies that carry it, and the ICMP errors (destination unreachable, time
// exceeded) that may quote one. Every other process's echo traffic then stays in the kernel, so
// a flood of it cannot fill the socket's buffer and crowd our replies out. A datagram ICMP
// socket needs no filter: the kernel delivers it only its own identifier's replies. False when
// the kernel refused the filter.
bool attachEchoFilter(int fd, int family, quint16 identifier);

}  // namespace tarvik
