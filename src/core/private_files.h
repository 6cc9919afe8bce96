#pragma once

#include <QString>

#include <optional>

namespace tarvik {

// The history (peer names, subnets, addresses) and the settings are the user's alone: what
// Tarvik creates for them is readable by nobody else, whatever the umask. Folders that exist
// already keep their modes: they may be shared on purpose.

// Creates the folders of `folder` that are missing, each with mode 0700. Answers whether the
// folder exists afterwards.
bool makePrivateFolders(const QString& folder);

// Creates `path` as an empty file with mode 0600 when nothing is there; a file or link that is
// there is left as it is (a link, even a dangling one, is never followed to create its target).
void createPrivateFile(const QString& path);

// Why `path` must not be opened when it is a symbolic link to nothing: opening it would create
// the link's target, wherever it points. None for anything else (a link to a file is followed).
std::optional<QString> danglingLinkRefusal(const QString& path);

}  // namespace tarvik
