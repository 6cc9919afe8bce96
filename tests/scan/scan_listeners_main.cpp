// tarvik-scan-listeners ADDRESS:PORT...: listens on each address and port, accepts and closes
// every connection, until SIGTERM. Prints "ready" once every socket listens. For the scanner's
// network-namespace test and benchmark: the devices on the other end of the sweep.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

int listenOn(const std::string& spec) {
    const auto colon = spec.rfind(':');
    if (colon == std::string::npos) {
        return -1;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(std::atoi(spec.c_str() + colon + 1)));
    if (::inet_pton(AF_INET, spec.substr(0, colon).c_str(), &address.sin_addr) != 1) {
        return -1;
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 256) != 0) {
        std::perror(spec.c_str());
        return -1;
    }
    return fd;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<pollfd> sockets;
    for (int i = 1; i < argc; ++i) {
        const int fd = listenOn(argv[i]);
        if (fd < 0) {
            return 1;
        }
        sockets.push_back({fd, POLLIN, 0});
    }
    std::puts("ready");
    std::fflush(stdout);
    for (;;) {
        if (::poll(sockets.data(), sockets.size(), -1) < 0) {
            return 1;
        }
        for (pollfd& socket : sockets) {
            if (socket.revents & POLLIN) {
                const int client = ::accept(socket.fd, nullptr, nullptr);
                if (client >= 0) {
                    ::close(client);
                }
            }
        }
    }
}
