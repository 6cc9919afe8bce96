#pragma once

// Shared bits of the fuzz targets: a Qt application for code that needs one, and the input as text.
#include <QCoreApplication>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace tarvik::fuzz {

// One QCoreApplication for the whole run; made on first use.
inline void ensureApplication() {
    static int argc = 1;
    static char name[] = "tarvik-fuzz";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    (void)app;
}

inline QByteArray bytesOf(const uint8_t* data, size_t size) {
    return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

inline QString textOf(const uint8_t* data, size_t size) {
    return QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

// A broken property of the code under test: abort so libFuzzer keeps the input as a crash.
[[noreturn]] inline void fail(const char* what) {
    fprintf(stderr, "fuzz property broken: %s\n", what);
    std::abort();
}

}  // namespace tarvik::fuzz
