#include "probe/lookup_pool.h"

namespace tarvik {

QThreadPool& lookupPool() {
    // Made once and never destroyed: a pool's destructor joins its threads, and a resolver call
    // that was given up on (a DNS server that never answers) would then hold the program's exit
    // for its whole time-out, Ctrl-C included. At exit the operating system ends those threads.
    static QThreadPool* const pool = [] {
        auto* made = new QThreadPool;  // NOLINT: lives as long as the process, by design
        made->setMaxThreadCount(16);
        made->setExpiryTimeout(10000);
        return made;
    }();
    return *pool;
}

}  // namespace tarvik
