#include "tools/lookup_pool.h"

namespace tarvik {

QThreadPool& lookupPool() {
    static QThreadPool pool;
    static const bool configured = [] {
        pool.setMaxThreadCount(16);
        pool.setExpiryTimeout(10000);
        return true;
    }();
    Q_UNUSED(configured);
    return pool;
}

}  // namespace tarvik
