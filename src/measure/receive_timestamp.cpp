#include "measure/receive_timestamp.h"

#include <linux/errqueue.h>
#include <netinet/in.h>
#include <sys/uio.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>

namespace tarvik {

namespace {

std::chrono::nanoseconds fromTimespec(const timespec& time) {
    return std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec);
}

std::optional<std::chrono::nanoseconds> timestampIn(msghdr& message) {
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr;
         header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SO_TIMESTAMPNS) {
            timespec stamp{};
            std::memcpy(&stamp, CMSG_DATA(header), sizeof stamp);
            return fromTimespec(stamp);
        }
    }
    return std::nullopt;
}

}  // namespace

std::chrono::nanoseconds timestampClockNow() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return fromTimespec(now);
}

bool enableReceiveTimestamps(int fd) {
    const int on = 1;
    return ::setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on) == 0;
}

ReceivedPacket receivePacket(int fd, std::span<std::byte> buffer, bool errorQueue) {
    ReceivedPacket packet;
    iovec data{buffer.data(), buffer.size()};
    alignas(cmsghdr) std::array<char, 512> control{};
    msghdr message{};
    message.msg_name = &packet.from;
    message.msg_namelen = sizeof packet.from;
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control.data();
    message.msg_controllen = control.size();
    const ssize_t size = ::recvmsg(fd, &message, MSG_DONTWAIT | (errorQueue ? MSG_ERRQUEUE : 0));
    if (size < 0) {
        packet.error = errno;
        return packet;
    }
    packet.size = size;
    packet.fromLength = message.msg_namelen;
    packet.receivedAt = timestampIn(message);
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr;
         header = CMSG_NXTHDR(&message, header)) {
        if ((header->cmsg_level == SOL_IP && header->cmsg_type == IP_RECVERR) ||
            (header->cmsg_level == SOL_IPV6 && header->cmsg_type == IPV6_RECVERR)) {
            sock_extended_err queued{};
            std::memcpy(&queued, CMSG_DATA(header), sizeof queued);
            packet.queuedError = QueuedSocketError{int(queued.ee_errno), int(queued.ee_origin),
                                                   int(queued.ee_type), int(queued.ee_code)};
        }
    }
    return packet;
}

std::optional<std::chrono::nanoseconds> peekReceiveTime(int fd) {
    // A stream socket stamps what is read with the arrival of the data read; peeking one byte
    // reads the stamp of the oldest data waiting and leaves it all for the real reader.
    std::byte first{};
    iovec data{&first, 1};
    alignas(cmsghdr) std::array<char, 128> control{};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control.data();
    message.msg_controllen = control.size();
    if (::recvmsg(fd, &message, MSG_PEEK | MSG_DONTWAIT) <= 0) {
        return std::nullopt;
    }
    return timestampIn(message);
}

}  // namespace tarvik
