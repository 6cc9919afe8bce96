// tarvik-gallery-diff OLD_DIR NEW_DIR: compares two renderings of the gallery pixel by pixel and
// prints, for each picture, whether it is identical, how many pixels differ and where.

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QRect>

#include <cstdio>

namespace {

struct Difference {
    qint64 pixels = 0;
    QRect box;
};

Difference compare(const QImage& a, const QImage& b) {
    Difference d;
    for (int y = 0; y < a.height(); ++y) {
        const auto* lineA = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* lineB = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            if (lineA[x] != lineB[x]) {
                ++d.pixels;
                d.box |= QRect(x, y, 1, 1);
            }
        }
    }
    return d;
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fputs("usage: tarvik-gallery-diff OLD_DIR NEW_DIR\n", stderr);
        return 2;
    }
    const QDir oldDir(QString::fromLocal8Bit(argv[1]));
    const QDir newDir(QString::fromLocal8Bit(argv[2]));
    QStringList names = oldDir.entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Name);
    for (const QString& name : newDir.entryList({QStringLiteral("*.png")}, QDir::Files)) {
        if (!names.contains(name)) {
            names << name;
        }
    }
    int identical = 0;
    int different = 0;
    for (const QString& name : names) {
        const QImage a = QImage(oldDir.filePath(name)).convertToFormat(QImage::Format_ARGB32);
        const QImage b = QImage(newDir.filePath(name)).convertToFormat(QImage::Format_ARGB32);
        if (a.isNull() || b.isNull()) {
            std::printf("%-48s only in %s\n", qPrintable(name), a.isNull() ? "new" : "old");
            ++different;
            continue;
        }
        if (a.size() != b.size()) {
            std::printf("%-48s size %dx%d -> %dx%d\n", qPrintable(name), a.width(), a.height(),
                        b.width(), b.height());
            ++different;
            continue;
        }
        const Difference d = compare(a, b);
        if (d.pixels == 0) {
            ++identical;
            continue;
        }
        ++different;
        std::printf("%-48s %lld pixels differ in x %d..%d, y %d..%d\n", qPrintable(name),
                    static_cast<long long>(d.pixels), d.box.left(), d.box.right(), d.box.top(),
                    d.box.bottom());
    }
    std::printf("%d identical, %d different\n", identical, different);
    return different == 0 ? 0 : 1;
}
