#pragma once

namespace tarvik {

// What tarvik-cli answers, as scripts that use iperf3 or curl expect.
enum class ExitStatus {
    ok = 0,
    failure = 1,       // the command ran and failed (an unreachable server, a failed test)
    usage = 2,         // an unknown command or option, a missing or malformed argument
    interrupted = 130  // a finite command cancelled by Ctrl-C (128 + SIGINT)
};

inline int code(ExitStatus status) {
    return static_cast<int>(status);
}

// A finite command (test, internet, scan) stopped by a signal ends with 128 + that signal, as a
// shell reports a process the signal ended; commands that run until stopped end with 0 instead.
inline int interruptedBy(int signal) {
    return signal > 0 ? 128 + signal : code(ExitStatus::interrupted);
}

}  // namespace tarvik
