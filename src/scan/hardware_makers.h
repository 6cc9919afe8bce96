#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

namespace tarvik {

// Whether a hardware address ("aa:bb:cc:dd:ee:ff") is locally administered: the second-lowest
// bit of its first byte is set. Phones and laptops randomise their address this way, so such an
// address names no maker.
bool isLocallyAdministered(const QString& hardwareAddress);

// The IEEE registry of hardware-address blocks as Debian's ieee-data package ships it: large
// (MA-L, 24 bits), medium (MA-M, 28 bits) and small (MA-S and the older IAB, 36 bits)
// assignments. A maker is the owner of the longest block that holds the address, matched
// exactly and never guessed. Immutable once loaded.
class HardwareMakers {
public:
    // Where ieee-data puts its files.
    static QString systemDirectory();
    // The registry files under `directory`; an empty registry when none can be read. Only
    // regular files of a sane size are read, never waited on.
    static HardwareMakers load(const QString& directory = systemDirectory());
    // One registry file's text ("Registry,Assignment,Organization Name,..." lines), for tests.
    void addCsv(const QString& text);

    // At least one assignment was read.
    bool available() const { return _count > 0; }
    // The owner of the block holding `hardwareAddress`; none for a locally administered or
    // malformed address, an unassigned block, a block its owner keeps private, and a large block
    // the registry itself holds to divide into smaller ones.
    std::optional<QString> makerOf(const QString& hardwareAddress) const;

private:
    QHash<quint64, QString> _large;   // the first 24 bits
    QHash<quint64, QString> _medium;  // the first 28 bits
    QHash<quint64, QString> _small;   // the first 36 bits
    int _count = 0;
};

}  // namespace tarvik
