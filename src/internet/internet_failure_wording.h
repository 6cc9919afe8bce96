#pragma once

#include <QString>

#include <exception>

namespace tarvik {

struct FailureSentences;

// The internet test's sentences for each kind of network failure: what a person can check on
// this computer, never the platform's raw text.
const FailureSentences& internetFailureSentences();

// What a person reads for an internet run's error text. The platform's wording ("Failed host
// lookup: … errno = -2") becomes the sentence for its kind, also after the runner's own
// "download failed: " / "upload failed: "; the runner's own texts ("stalled", "latency probe
// returned HTTP 500") and anything unrecognised stay as they are.
QString internetFailureMessage(const QString& error);

// The same for a failure caught whole (a runner that could not be made or started).
QString internetFailureMessage(const std::exception& error);

}  // namespace tarvik
