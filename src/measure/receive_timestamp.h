#pragma once

#include <sys/socket.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <span>

namespace tarvik {

// Kernel receive timestamps: the moment a packet reached the socket (SO_TIMESTAMPNS), not the
// moment a busy event loop got round to reading it, which can be a millisecond or more later.
// Round trips are the kernel's receive time minus timestampClockNow() taken just before sending.

// The clock of the kernel's receive timestamps (CLOCK_REALTIME), read now.
std::chrono::nanoseconds timestampClockNow();

// Asks the kernel to stamp every packet `fd` receives; false when it refuses.
bool enableReceiveTimestamps(int fd);

// An error the kernel queued on a socket with IP_RECVERR/IPV6_RECVERR set.
struct QueuedSocketError {
    int error = 0;   // errno value
    int origin = 0;  // SO_EE_ORIGIN_*
    int type = 0;    // the ICMP type, for an ICMP origin
    int code = 0;
};

// One packet read without blocking.
struct ReceivedPacket {
    std::ptrdiff_t size = -1;  // bytes in the buffer; -1 when nothing was read (see error)
    int error = 0;             // errno of a failed read (EAGAIN: nothing waiting)
    std::optional<std::chrono::nanoseconds> receivedAt;  // on timestampClockNow()'s clock
    sockaddr_storage from{};
    socklen_t fromLength = 0;
    std::optional<QueuedSocketError> queuedError;  // for a read of the error queue
};

// Reads one packet into `buffer` with its receive timestamp; `errorQueue` reads the socket's
// error queue (MSG_ERRQUEUE) instead, where the kernel puts ICMP errors about sent packets.
ReceivedPacket receivePacket(int fd, std::span<std::byte> buffer, bool errorQueue = false);

// When the oldest data waiting on a stream socket reached it, by the kernel's timestamp, without
// taking the data; none when nothing waits or the socket keeps no timestamps (see
// enableReceiveTimestamps, which must precede the data's arrival).
std::optional<std::chrono::nanoseconds> peekReceiveTime(int fd);

}  // namespace tarvik
