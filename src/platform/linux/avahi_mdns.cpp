#include "platform/linux/avahi_mdns.h"

#include "net/errors.h"

#include <QCoroSignal>
#include <QSocketNotifier>
#include <QTimer>

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/timeval.h>

#include <sys/time.h>

#include <map>
#include <tuple>

// The poll objects avahi's C API asks for, backed by Qt notifiers and timers.
struct AvahiWatch {
    int fd = -1;
    AvahiWatchEvent wanted = static_cast<AvahiWatchEvent>(0);
    AvahiWatchEvent last = static_cast<AvahiWatchEvent>(0);
    AvahiWatchCallback callback = nullptr;
    void* userdata = nullptr;
    std::unique_ptr<QSocketNotifier> read;
    std::unique_ptr<QSocketNotifier> write;
};

struct AvahiTimeout {
    AvahiTimeoutCallback callback = nullptr;
    void* userdata = nullptr;
    QTimer timer;
};

namespace tarvik {

namespace {

constexpr auto kRegisterTimeout = std::chrono::seconds(10);

void applyWatch(AvahiWatch* w) {
    w->read->setEnabled((w->wanted & AVAHI_WATCH_IN) != 0);
    w->write->setEnabled((w->wanted & AVAHI_WATCH_OUT) != 0);
}

void fire(AvahiWatch* w, AvahiWatchEvent event) {
    w->last = event;
    w->callback(w, w->fd, event, w->userdata);
}

AvahiWatch* watchNew(const AvahiPoll*, int fd, AvahiWatchEvent event, AvahiWatchCallback callback,
                     void* userdata) {
    auto* w = new AvahiWatch;
    w->fd = fd;
    w->wanted = event;
    w->callback = callback;
    w->userdata = userdata;
    w->read = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    w->write = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
    QObject::connect(w->read.get(), &QSocketNotifier::activated, [w] { fire(w, AVAHI_WATCH_IN); });
    QObject::connect(w->write.get(), &QSocketNotifier::activated,
                     [w] { fire(w, AVAHI_WATCH_OUT); });
    applyWatch(w);
    return w;
}

void watchUpdate(AvahiWatch* w, AvahiWatchEvent event) {
    w->wanted = event;
    applyWatch(w);
}

AvahiWatchEvent watchGetEvents(AvahiWatch* w) { return w->last; }

void watchFree(AvahiWatch* w) {
    // May run inside one of the watch's own notifier signals: let Qt finish with them first.
    w->read->setEnabled(false);
    w->write->setEnabled(false);
    w->read.release()->deleteLater();
    w->write.release()->deleteLater();
    delete w;
}

void timeoutUpdate(AvahiTimeout* t, const struct timeval* tv) {
    if (tv == nullptr) {
        t->timer.stop();
        return;
    }
    const AvahiUsec usec = avahi_age(tv);  // negative while the time lies ahead
    t->timer.start(usec >= 0 ? 0 : static_cast<int>(-usec / 1000));
}

AvahiTimeout* timeoutNew(const AvahiPoll*, const struct timeval* tv, AvahiTimeoutCallback callback,
                         void* userdata) {
    auto* t = new AvahiTimeout;
    t->callback = callback;
    t->userdata = userdata;
    t->timer.setSingleShot(true);
    QObject::connect(&t->timer, &QTimer::timeout, [t] { t->callback(t, t->userdata); });
    timeoutUpdate(t, tv);
    return t;
}

void timeoutFree(AvahiTimeout* t) {
    t->timer.stop();
    delete t;
}

QString avahiError(int code) { return QString::fromUtf8(avahi_strerror(code)); }

StateError mdnsError(const QString& what, int code) {
    return StateError(QStringLiteral("mDNS: %1: %2").arg(what, avahiError(code)));
}

}  // namespace

// One connection to avahi-daemon; registrations and browses keep it alive while they exist.
class AvahiConnection {
public:
    AvahiConnection() {
        _poll.userdata = this;
        _poll.watch_new = &watchNew;
        _poll.watch_update = &watchUpdate;
        _poll.watch_get_events = &watchGetEvents;
        _poll.watch_free = &watchFree;
        _poll.timeout_new = &timeoutNew;
        _poll.timeout_update = &timeoutUpdate;
        _poll.timeout_free = &timeoutFree;
        int error = 0;
        _client = avahi_client_new(&_poll, static_cast<AvahiClientFlags>(0), &onState, this, &error);
        if (_client == nullptr) {
            throw mdnsError(QStringLiteral("cannot reach avahi-daemon"), error);
        }
    }
    ~AvahiConnection() { avahi_client_free(_client); }

    AvahiClient* client() const { return _client; }
    bool failed() const { return _failed; }

private:
    static void onState(AvahiClient*, AvahiClientState state, void* self) {
        if (state == AVAHI_CLIENT_FAILURE) {
            static_cast<AvahiConnection*>(self)->_failed = true;
        }
    }

    AvahiPoll _poll{};
    AvahiClient* _client = nullptr;
    bool _failed = false;
};

namespace {

AvahiStringList* toStringList(const QByteArray& txt) {
    AvahiStringList* list = nullptr;
    const auto entries = txtEntries(txt);
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {  // avahi prepends
        const QByteArray item = it->first + '=' + it->second;
        list = avahi_string_list_add_arbitrary(
            list, reinterpret_cast<const uint8_t*>(item.constData()), static_cast<size_t>(item.size()));
    }
    return list;
}

QByteArray fromStringList(AvahiStringList* list) {
    QByteArray record;
    for (AvahiStringList* at = list; at != nullptr; at = avahi_string_list_get_next(at)) {
        const auto size = std::min<size_t>(avahi_string_list_get_size(at), 255);
        record.append(static_cast<char>(size));
        record.append(reinterpret_cast<const char*>(avahi_string_list_get_text(at)),
                      static_cast<qsizetype>(size));
    }
    return record;
}

class AvahiRegistration : public QObject, public MdnsRegistration {
    Q_OBJECT
public:
    AvahiRegistration(std::shared_ptr<AvahiConnection> connection, MdnsServiceInfo service)
        : _connection(std::move(connection)), _service(std::move(service)),
          _name(_service.instanceName) {
        _group = avahi_entry_group_new(_connection->client(), &onGroupState, this);
        if (_group == nullptr) {
            throw mdnsError(QStringLiteral("cannot register"), avahi_client_errno(_connection->client()));
        }
    }
    ~AvahiRegistration() override {
        if (_group != nullptr) {
            avahi_entry_group_free(_group);
        }
    }

    QCoro::Task<> establish() {
        _commit();
        QTimer deadline;
        deadline.setSingleShot(true);
        connect(&deadline, &QTimer::timeout, this, [this] {
            _error = QStringLiteral("mDNS: registration timed out");
            emit settled();
        });
        deadline.start(kRegisterTimeout);
        while (!_established && _error.isEmpty()) {
            co_await qCoro(this, &AvahiRegistration::settled);
        }
        if (!_error.isEmpty()) {
            throw StateError(_error);
        }
    }

    QString instanceName() const override { return _name; }

    QCoro::Task<> unregister() override {
        if (_group != nullptr) {
            avahi_entry_group_free(_group);
            _group = nullptr;
        }
        co_return;
    }

signals:
    void settled();

private:
    void _commit() {
        avahi_entry_group_reset(_group);
        AvahiStringList* txt = toStringList(_service.txtRecord);
        int result = avahi_entry_group_add_service_strlst(
            _group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, static_cast<AvahiPublishFlags>(0),
            _name.toUtf8().constData(), _service.type.toUtf8().constData(), nullptr, nullptr,
            _service.port, txt);
        avahi_string_list_free(txt);
        if (result == AVAHI_ERR_COLLISION) {
            _rename();
            return;
        }
        if (result >= 0) {
            result = avahi_entry_group_commit(_group);
        }
        if (result < 0) {
            _error = QStringLiteral("mDNS: cannot register: ") + avahiError(result);
            emit settled();
        }
    }

    // Another service on the network has this name: take avahi's alternative ("Name #2").
    void _rename() {
        char* alternative = avahi_alternative_service_name(_name.toUtf8().constData());
        _name = QString::fromUtf8(alternative);
        avahi_free(alternative);
        _commit();
    }

    static void onGroupState(AvahiEntryGroup*, AvahiEntryGroupState state, void* user) {
        auto* self = static_cast<AvahiRegistration*>(user);
        if (state == AVAHI_ENTRY_GROUP_ESTABLISHED) {
            self->_established = true;
            emit self->settled();
        } else if (state == AVAHI_ENTRY_GROUP_COLLISION) {
            QMetaObject::invokeMethod(self, [self] { self->_rename(); }, Qt::QueuedConnection);
        } else if (state == AVAHI_ENTRY_GROUP_FAILURE) {
            self->_error = QStringLiteral("mDNS: registration failed: ") +
                           avahiError(avahi_client_errno(self->_connection->client()));
            emit self->settled();
        }
    }

    std::shared_ptr<AvahiConnection> _connection;
    MdnsServiceInfo _service;
    QString _name;
    AvahiEntryGroup* _group = nullptr;
    bool _established = false;
    QString _error;
};

class AvahiBrowse : public MdnsBrowse {
    Q_OBJECT
public:
    AvahiBrowse(std::shared_ptr<AvahiConnection> connection, const QString& type)
        : _connection(std::move(connection)) {
        _browser = avahi_service_browser_new(_connection->client(), AVAHI_IF_UNSPEC,
                                             AVAHI_PROTO_UNSPEC, type.toUtf8().constData(),
                                             nullptr, static_cast<AvahiLookupFlags>(0),
                                             &onBrowse, this);
        if (_browser == nullptr) {
            throw mdnsError(QStringLiteral("cannot browse"),
                            avahi_client_errno(_connection->client()));
        }
    }
    ~AvahiBrowse() override { _free(); }

    QList<MdnsFoundService> services() const override {
        QList<MdnsFoundService> list;
        for (const Key& key : _order) {
            list.append(_entries.at(key).service);
        }
        return list;
    }

    QCoro::Task<> stop() override {
        _free();
        co_return;
    }

private:
    using Key = std::tuple<int, int, QString, QString, QString>;
    struct Entry {
        MdnsFoundService service;
        AvahiServiceResolver* resolver = nullptr;
    };

    void _free() {
        for (auto& [key, entry] : _entries) {
            if (entry.resolver != nullptr) {
                avahi_service_resolver_free(entry.resolver);
            }
        }
        _entries.clear();
        _order.clear();
        if (_browser != nullptr) {
            avahi_service_browser_free(_browser);
            _browser = nullptr;
        }
    }

    static void onBrowse(AvahiServiceBrowser*, AvahiIfIndex interface, AvahiProtocol protocol,
                         AvahiBrowserEvent event, const char* name, const char* type,
                         const char* domain, AvahiLookupResultFlags, void* user) {
        auto* self = static_cast<AvahiBrowse*>(user);
        if (event != AVAHI_BROWSER_NEW && event != AVAHI_BROWSER_REMOVE) {
            return;
        }
        const Key key{interface, protocol, QString::fromUtf8(name), QString::fromUtf8(type),
                      QString::fromUtf8(domain)};
        if (event == AVAHI_BROWSER_NEW && self->_entries.count(key) == 0) {
            Entry entry;
            entry.service.instanceName = QString::fromUtf8(name);
            // Kept open: it reports again whenever the service's data changes.
            entry.resolver = avahi_service_resolver_new(
                self->_connection->client(), interface, protocol, name, type, domain,
                AVAHI_PROTO_INET, static_cast<AvahiLookupFlags>(0), &onResolve, self);
            self->_entries.emplace(key, std::move(entry));
            self->_order.append(key);
        } else if (event == AVAHI_BROWSER_REMOVE) {
            const auto it = self->_entries.find(key);
            if (it == self->_entries.end()) {
                return;
            }
            if (it->second.resolver != nullptr) {
                avahi_service_resolver_free(it->second.resolver);
            }
            self->_entries.erase(it);
            self->_order.removeAll(key);
        }
        emit self->changed();
    }

    static void onResolve(AvahiServiceResolver* resolver, AvahiIfIndex, AvahiProtocol,
                          AvahiResolverEvent event, const char*, const char*, const char*,
                          const char* hostName, const AvahiAddress* address, uint16_t port,
                          AvahiStringList* txt, AvahiLookupResultFlags, void* user) {
        auto* self = static_cast<AvahiBrowse*>(user);
        for (auto& [key, entry] : self->_entries) {
            if (entry.resolver != resolver) {
                continue;
            }
            if (event == AVAHI_RESOLVER_FOUND) {
                MdnsFoundService& s = entry.service;
                s.hostName = QString::fromUtf8(hostName);
                s.port = port;
                s.txtRecord = fromStringList(txt);
                s.addresses.clear();
                if (address != nullptr) {
                    char text[AVAHI_ADDRESS_STR_MAX];
                    avahi_address_snprint(text, sizeof text, address);
                    s.addresses.append({QString::fromLatin1(text), address->proto == AVAHI_PROTO_INET6});
                }
                emit self->changed();
            }
            return;
        }
    }

    std::shared_ptr<AvahiConnection> _connection;
    AvahiServiceBrowser* _browser = nullptr;
    std::map<Key, Entry> _entries;
    QList<Key> _order;
};

}  // namespace

AvahiMdns::AvahiMdns() = default;
AvahiMdns::~AvahiMdns() = default;

std::shared_ptr<AvahiConnection> AvahiMdns::_connection() {
    if (!_current || _current->failed()) {
        _current = std::make_shared<AvahiConnection>();
    }
    return _current;
}

QCoro::Task<std::unique_ptr<MdnsRegistration>> AvahiMdns::registerService(MdnsServiceInfo service) {
    auto registration = std::make_unique<AvahiRegistration>(_connection(), std::move(service));
    co_await registration->establish();
    co_return registration;
}

QCoro::Task<std::unique_ptr<MdnsBrowse>> AvahiMdns::browse(QString type) {
    co_return std::make_unique<AvahiBrowse>(_connection(), type);
}

}  // namespace tarvik

#include "avahi_mdns.moc"
