#pragma once

// Help texts that both programs print and that their manual pages are made from.
namespace tarvik {

// Where both programs keep what they write.
inline constexpr const char* kProgramFilesHelp =
    "Files:\n"
    "  ~/.local/share/tarvik/tarvik_history.db  the history of results ($XDG_DATA_HOME)\n"
    "  ~/.config/tarvik/settings.conf           settings: device name, choices "
    "($XDG_CONFIG_HOME)\n";

// `tarvik --help`, followed by kProgramFilesHelp.
inline constexpr const char* kWindowUsage =
    "Usage: tarvik [--help] [--version]\n"
    "\n"
    "Opens the Tarvik window: LAN speed tests between two devices, and the network tools.\n"
    "Starting it again while it runs raises the open window instead of opening a second one.\n"
    "For headless machines and scripts, see tarvik-cli --help.\n"
    "\n";

}  // namespace tarvik
