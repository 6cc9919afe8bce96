#include "widgets/fonts.h"

#include <QDir>
#include <QFontDatabase>

namespace tarvik {

namespace {

struct FontDir {
    const char* family;
    const char* directory;
};

constexpr FontDir kFontDirs[] = {
    {"Roboto", "/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF"},
    {"JetBrains Mono", "/usr/share/fonts/truetype/jetbrains-mono"},
    {"Material Icons", "/usr/share/fonts/truetype/material-design-icons-iconfont"},
};

}  // namespace

void registerTarvikFonts() {
    const QStringList known = QFontDatabase::families();
    for (const FontDir& dir : kFontDirs) {
        if (known.contains(QLatin1String(dir.family))) {
            continue;
        }
        const QDir folder(QString::fromLatin1(dir.directory));
        for (const QString& file : folder.entryList({QStringLiteral("*.ttf")}, QDir::Files)) {
            QFontDatabase::addApplicationFont(folder.filePath(file));
        }
    }
}

QFont figureFont(int pixelSize, QFont::Weight weight) {
    QFont font(QString::fromLatin1(kFigureFamily));
    font.setStyleHint(QFont::Monospace);
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

}  // namespace tarvik
