#include "tools/scan_copy.h"

namespace tarvik {

QString scanFailureTitle(ScanFailure failure) {
    switch (failure) {
        case ScanFailure::noLanAddress:
            return QStringLiteral("No local network to scan");
        case ScanFailure::permissionDenied:
            break;
    }
    return QStringLiteral("Local network access was blocked");
}

QString scanFailureBody(ScanFailure failure) {
    switch (failure) {
        case ScanFailure::noLanAddress:
            return QStringLiteral(
                "This device doesn't have an address on a Wi-Fi or Ethernet network right now. "
                "A cellular-only connection, or a VPN that carries all traffic, gives Tarvik no "
                "local network to look at. Connect to Wi-Fi or plug in an Ethernet cable and scan "
                "again.");
        case ScanFailure::permissionDenied:
            break;
    }
    return QStringLiteral(
        "The operating system refused these connections, so nothing on the local network could "
        "be checked. A VPN or firewall in the way, a network that keeps its clients on separate "
        "segments, and a newer Android release that gates local-network access behind a "
        "permission this build does not request all look exactly like this. Nothing was "
        "measured, so this is not a result about your network.");
}

QString partialBlockTitle() {
    return QStringLiteral("Some checks were blocked");
}

QString partialBlockBody() {
    return QStringLiteral(
        "The operating system refused some connections to the local network, so this list may "
        "be missing devices. It is not a complete picture of the network.");
}

}  // namespace tarvik
