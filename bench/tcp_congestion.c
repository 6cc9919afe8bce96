// LD_PRELOAD shim for bench/lan_accuracy.sh: every TCP socket the process makes uses the
// congestion control named in TVK_CONGESTION (e.g. "cubic") instead of the system's default, so
// that a run can compare both senders on the same link. Needs the name to be allowed for the
// process (root may use any available one).
#define _GNU_SOURCE
#include <dlfcn.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>

int socket(int domain, int type, int protocol) {
    static int (*real_socket)(int, int, int);
    if (!real_socket) {
        real_socket = (int (*)(int, int, int))dlsym(RTLD_NEXT, "socket");
    }
    const int fd = real_socket(domain, type, protocol);
    const char* name = getenv("TVK_CONGESTION");
    if (fd >= 0 && name && *name && (domain == AF_INET || domain == AF_INET6) &&
        (type & 0xf) == SOCK_STREAM) {
        setsockopt(fd, IPPROTO_TCP, TCP_CONGESTION, name, (socklen_t)strlen(name));
    }
    return fd;
}
