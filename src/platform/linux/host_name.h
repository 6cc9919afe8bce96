#pragma once

#include <QString>

namespace tarvik {

// The name a person gave this machine: its pretty host name where the system keeps one
// (PRETTY_HOSTNAME in machine-info, as hostnamectl sets it), else its host name; empty when it
// has neither.
QString linuxHostName(const QString& machineInfoPath = QStringLiteral("/etc/machine-info"));

}  // namespace tarvik
