#include "scan/hardware_makers.h"

#include "scan/scan_log.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace tarvik {

namespace {

// The address's 48 bits, or none unless it is six colon-separated hex bytes.
std::optional<quint64> addressBits(const QString& hardwareAddress) {
    const QStringList bytes = hardwareAddress.split(u':');
    if (bytes.size() != 6) {
        return std::nullopt;
    }
    quint64 bits = 0;
    for (const QString& byte : bytes) {
        bool ok = false;
        const uint value = byte.toUInt(&ok, 16);
        if (!ok || byte.size() != 2 || value > 0xff) {
            return std::nullopt;
        }
        bits = bits << 8 | value;
    }
    return bits;
}

// The first `count` fields of one CSV line; quoted fields may hold commas and doubled quotes.
QStringList csvFields(QStringView line, int count) {
    QStringList fields;
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < line.size() && fields.size() < count; ++i) {
        const QChar c = line[i];
        if (quoted) {
            if (c == u'"' && i + 1 < line.size() && line[i + 1] == u'"') {
                field += u'"';
                ++i;
            } else if (c == u'"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == u'"') {
            quoted = true;
        } else if (c == u',') {
            fields << field;
            field.clear();
        } else {
            field += c;
        }
    }
    if (fields.size() < count) {
        fields << field;
    }
    return fields;
}

// The largest registry file read; Debian's biggest (oui.csv) is about 3 MB.
constexpr qint64 kMaxRegistryFile = 32 * 1024 * 1024;

// Closes the descriptor when it goes out of scope.
struct RegistryFile {
    explicit RegistryFile(int descriptor) : fd(descriptor) {}
    RegistryFile(const RegistryFile&) = delete;
    RegistryFile& operator=(const RegistryFile&) = delete;
    ~RegistryFile() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    const int fd;
};

// The whole of a regular file of at most `maxBytes`; none for anything else. Opened without
// blocking, so a FIFO or a device put in the registry's place cannot hold the scan.
std::optional<QByteArray> readRegularFile(const QString& path, qint64 maxBytes) {
    const RegistryFile file{
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
    struct stat status {};
    if (file.fd < 0 || ::fstat(file.fd, &status) != 0) {
        return std::nullopt;
    }
    if (!S_ISREG(status.st_mode) || status.st_size > maxBytes) {
        qCDebug(scanLog).noquote() << "HardwareMakers: left out, not a regular file of at most"
                                   << maxBytes << "bytes:" << path;
        return std::nullopt;
    }
    QByteArray bytes;
    std::array<char, 65536> chunk{};
    for (;;) {
        const ssize_t got = ::read(file.fd, chunk.data(), chunk.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return std::nullopt;
        }
        if (got == 0) {
            return bytes;
        }
        bytes.append(chunk.data(), got);
        if (bytes.size() > maxBytes) {
            return std::nullopt;  // it grew while being read
        }
    }
}

// Owners that say nothing about who made a device.
bool namesNoMaker(const QString& owner) {
    return owner.isEmpty() || owner.compare(QLatin1String("Private"), Qt::CaseInsensitive) == 0 ||
           owner.compare(QLatin1String("IEEE Registration Authority"), Qt::CaseInsensitive) == 0;
}

}  // namespace

bool isLocallyAdministered(const QString& hardwareAddress) {
    const std::optional<quint64> bits = addressBits(hardwareAddress);
    return bits && ((*bits >> 40) & 0x02) != 0;
}

QString HardwareMakers::systemDirectory() {
    return QStringLiteral("/usr/share/ieee-data");
}

HardwareMakers HardwareMakers::load(const QString& directory) {
    HardwareMakers makers;
    const QDir dir(directory);
    for (const char* name : {"oui.csv", "mam.csv", "oui36.csv", "iab.csv"}) {
        if (const auto bytes =
                readRegularFile(dir.filePath(QString::fromLatin1(name)), kMaxRegistryFile)) {
            makers.addCsv(QString::fromUtf8(*bytes));
        }
    }
    return makers;
}

void HardwareMakers::addCsv(const QString& text) {
    for (const QStringView line : QStringView(text).split(u'\n')) {
        const QStringList fields = csvFields(line.trimmed(), 3);
        if (fields.size() < 3) {
            continue;
        }
        const QString& assignment = fields[1];
        bool ok = false;
        const quint64 prefix = assignment.toULongLong(&ok, 16);
        if (!ok) {
            continue;  // the header line, or a broken one
        }
        QHash<quint64, QString>* table = assignment.size() == 6   ? &_large
                                         : assignment.size() == 7 ? &_medium
                                         : assignment.size() == 9 ? &_small
                                                                  : nullptr;
        if (table == nullptr) {
            continue;
        }
        table->insert(prefix, fields[2].trimmed());
        ++_count;
    }
}

std::optional<QString> HardwareMakers::makerOf(const QString& hardwareAddress) const {
    const std::optional<quint64> bits = addressBits(hardwareAddress);
    if (!bits || ((*bits >> 40) & 0x02) != 0) {
        return std::nullopt;
    }
    // The smallest block first: a large block may be the registry's own, divided further.
    for (const auto& [table, shift] : {std::pair{&_small, 12}, {&_medium, 20}, {&_large, 24}}) {
        const auto it = table->constFind(*bits >> shift);
        if (it != table->constEnd()) {
            return namesNoMaker(*it) ? std::nullopt : std::optional(*it);
        }
    }
    return std::nullopt;
}

}  // namespace tarvik
