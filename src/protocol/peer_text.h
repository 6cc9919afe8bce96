#pragma once

#include <QString>

#include <optional>

namespace tarvik {

// Whether a character would act on a terminal or reorder text instead of being shown: C0 and C1
// controls, DEL, line and paragraph separators, bidirectional marks, embeddings, overrides and
// isolates.
bool isControlCharacter(char16_t c);

// Text another device sent (a name, a model), made fit to store and show: every control
// character becomes U+FFFD, so that what was there stays visible without acting, and the text is
// cut to at most `maxLength` UTF-16 code units, never inside a surrogate pair.
QString peerText(const QString& text, qsizetype maxLength);

// A device id another device sent: a UUID in its 36-character text form, lower-cased; none for
// anything else, which is never stored or shown.
std::optional<QString> peerDeviceId(const QString& text);

}  // namespace tarvik
