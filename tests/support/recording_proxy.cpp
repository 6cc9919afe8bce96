#include "support/recording_proxy.h"

#include <QHostAddress>
#include <QTcpSocket>

#include <http_parser.h>

namespace tarvik::testing {

// One client connection and its upstream twin. Bytes go both ways untouched; the client's side
// also runs through a request parser that notes each head.
class RecordingProxy::Relay {
public:
    Relay(QTcpSocket* client, quint16 upstreamPort, QList<RecordedRequest>& sink)
        : _client(client), _sink(sink) {
        http_parser_init(&_parser, HTTP_REQUEST);
        _parser.data = this;
        http_parser_settings_init(&_settings);
        _settings.on_message_begin = [](http_parser* p) {
            self(p)._head = {};
            self(p)._field.clear();
            self(p)._value.clear();
            return 0;
        };
        _settings.on_url = [](http_parser* p, const char* at, size_t n) {
            self(p)._head.target.append(at, static_cast<qsizetype>(n));
            return 0;
        };
        _settings.on_header_field = [](http_parser* p, const char* at, size_t n) {
            Relay& r = self(p);
            if (!r._value.isEmpty()) {
                r._noteHeader();
            }
            r._field.append(at, static_cast<qsizetype>(n));
            return 0;
        };
        _settings.on_header_value = [](http_parser* p, const char* at, size_t n) {
            self(p)._value.append(at, static_cast<qsizetype>(n));
            return 0;
        };
        _settings.on_headers_complete = [](http_parser* p) {
            Relay& r = self(p);
            r._noteHeader();
            r._head.method = http_method_str(static_cast<http_method>(p->method));
            r._sink.append(r._head);
            return 0;
        };
        _upstream.connectToHost(QHostAddress::LocalHost, upstreamPort);
        QObject::connect(client, &QTcpSocket::readyRead, client, [this] { _fromClient(); });
        QObject::connect(&_upstream, &QTcpSocket::connected, client, [this] { _fromClient(); });
        QObject::connect(&_upstream, &QTcpSocket::readyRead, client,
                         [this] { _client->write(_upstream.readAll()); });
        QObject::connect(&_upstream, &QTcpSocket::disconnected, client,
                         [this] { _client->disconnectFromHost(); });
        QObject::connect(client, &QTcpSocket::disconnected, client,
                         [this] { _upstream.disconnectFromHost(); });
    }

    ~Relay() {
        QObject::disconnect(_client, nullptr, nullptr, nullptr);
        QObject::disconnect(&_upstream, nullptr, nullptr, nullptr);
    }
    Relay(const Relay&) = delete;
    Relay& operator=(const Relay&) = delete;

private:
    static Relay& self(http_parser* p) { return *static_cast<Relay*>(p->data); }

    void _noteHeader() {
        if (!_field.isEmpty()) {
            _head.headers.append({_field.toLower(), _value.trimmed()});
        }
        _field.clear();
        _value.clear();
    }

    void _fromClient() {
        if (_upstream.state() != QAbstractSocket::ConnectedState) {
            return;  // read once the upstream is there
        }
        const QByteArray bytes = _client->readAll();
        http_parser_execute(&_parser, &_settings, bytes.constData(),
                            static_cast<size_t>(bytes.size()));
        _upstream.write(bytes);
    }

    QTcpSocket* _client;  // owned by the listener
    QTcpSocket _upstream;
    QList<RecordedRequest>& _sink;
    http_parser _parser{};
    http_parser_settings _settings{};
    RecordedRequest _head;
    QByteArray _field;
    QByteArray _value;
};

RecordingProxy::RecordingProxy(quint16 upstreamPort) : _upstreamPort(upstreamPort) {
    connect(&_listener, &QTcpServer::newConnection, this, &RecordingProxy::_accept);
    _listener.listen(QHostAddress::LocalHost, 0);
}

RecordingProxy::~RecordingProxy() = default;

QString RecordingProxy::baseUrl() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

void RecordingProxy::_accept() {
    while (QTcpSocket* client = _listener.nextPendingConnection()) {
        _relays.push_back(std::make_unique<Relay>(client, _upstreamPort, _requests));
    }
}

}  // namespace tarvik::testing
