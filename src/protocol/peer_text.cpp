#include "protocol/peer_text.h"

#include <QUuid>

namespace tarvik {

bool isControlCharacter(char16_t u) {
    return u < 0x20 || u == 0x7f || (u >= 0x80 && u < 0xa0) || u == 0x2028 || u == 0x2029 ||
           u == 0x200e || u == 0x200f || (u >= 0x202a && u <= 0x202e) ||
           (u >= 0x2066 && u <= 0x2069);
}

QString peerText(const QString& text, qsizetype maxLength) {
    qsizetype length = std::min(text.size(), maxLength);
    if (length > 0 && length < text.size() && text.at(length - 1).isHighSurrogate()) {
        --length;
    }
    QString out = text.left(length);
    for (QChar& c : out) {
        if (isControlCharacter(c.unicode())) {
            c = QChar::ReplacementCharacter;
        }
    }
    return out;
}

std::optional<QString> peerDeviceId(const QString& text) {
    if (text.size() != 36 || QUuid::fromString(text).isNull()) {
        return std::nullopt;
    }
    return text.toLower();
}

}  // namespace tarvik
