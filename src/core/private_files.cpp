#include "core/private_files.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvik {

bool makePrivateFolders(const QString& folder) {
    const QString absolute = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    if (QFileInfo(absolute).isDir()) {
        return true;
    }
    // From the outermost missing folder inwards, so each one made gets its mode at once.
    const QString parent = QFileInfo(absolute).path();
    if (parent != absolute && !makePrivateFolders(parent)) {
        return false;
    }
    const QByteArray name = QFile::encodeName(absolute);
    if (::mkdir(name.constData(), 0700) != 0) {
        return errno == EEXIST && QFileInfo(absolute).isDir();  // made meanwhile by another
    }
    ::chmod(name.constData(), 0700);  // whatever the umask took away, nothing more is allowed
    return true;
}

void createPrivateFile(const QString& path) {
    // O_EXCL fails on anything that is there, a dangling link included.
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
        ::close(fd);
    }
}

std::optional<QString> danglingLinkRefusal(const QString& path) {
    const QFileInfo info(path);
    if (!info.isSymLink() || info.exists()) {
        return std::nullopt;
    }
    return QStringLiteral("it is a symbolic link to %1, which does not exist")
        .arg(info.symLinkTarget());
}

}  // namespace tarvik
