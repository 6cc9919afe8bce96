// LD_PRELOAD shim for bench/gallery_compare.sh: the n-th bind() to port 0 on IPv4 takes port
// 47000 + n instead of a random free one, so that URLs and QR codes come out the same in every
// rendering.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/socket.h>

int bind(int fd, const struct sockaddr* address, socklen_t length) {
    static int (*real_bind)(int, const struct sockaddr*, socklen_t);
    static unsigned short next = 47000;
    if (!real_bind) {
        real_bind = (int (*)(int, const struct sockaddr*, socklen_t))dlsym(RTLD_NEXT, "bind");
    }
    if (address && address->sa_family == AF_INET && length >= sizeof(struct sockaddr_in)) {
        struct sockaddr_in fixed;
        memcpy(&fixed, address, sizeof fixed);
        if (fixed.sin_port == 0) {
            fixed.sin_port = htons(next++);
            return real_bind(fd, (const struct sockaddr*)&fixed, sizeof fixed);
        }
    }
    return real_bind(fd, address, length);
}
