#pragma once

#include "platform/mdns.h"

#include <memory>

namespace tarvik {

class AvahiConnection;

// mDNS through the system's avahi-daemon, driven by the Qt event loop of the thread it lives on.
// Without a daemon, registering and browsing fail with a clear error; nothing else is affected.
class AvahiMdns : public Mdns {
public:
    AvahiMdns();
    ~AvahiMdns() override;

    QCoro::Task<std::unique_ptr<MdnsRegistration>> registerService(
        MdnsServiceInfo service) override;
    QCoro::Task<std::unique_ptr<MdnsBrowse>> browse(QString type) override;

private:
    std::shared_ptr<AvahiConnection> _connection();

    std::shared_ptr<AvahiConnection> _current;
};

}  // namespace tarvik
