// The layers of src/ as src/include_rules.txt draws them: every #include "..." of every source
// file is checked against the table, and each one that breaks it is named.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTextStream>

#include <gtest/gtest.h>

namespace tarvik {
namespace {

struct Rules {
    QHash<QString, QSet<QString>> allowed;  // folder -> folders it may include ("*": any)

    // The longest listed folder that holds `path` (relative to src/); empty when none does.
    QString folderOf(const QString& path) const {
        QString best;
        for (auto it = allowed.keyBegin(); it != allowed.keyEnd(); ++it) {
            if (path.startsWith(*it + u'/') && it->size() > best.size()) {
                best = *it;
            }
        }
        return best;
    }

    bool permits(const QString& from, const QString& to) const {
        const QSet<QString>& targets = allowed.value(from);
        return from == to || targets.contains(QStringLiteral("*")) || targets.contains(to);
    }
};

Rules readRules(const QString& file, QStringList& problems) {
    Rules rules;
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly | QIODevice::Text)) {
        problems << QStringLiteral("cannot read %1").arg(file);
        return rules;
    }
    QTextStream text(&in);
    while (!text.atEnd()) {
        const QString line = text.readLine().section(u'#', 0, 0).trimmed();
        if (line.isEmpty()) {
            continue;
        }
        const qsizetype colon = line.indexOf(u':');
        if (colon <= 0) {
            problems << QStringLiteral("%1: not \"folder: folders\": %2").arg(file, line);
            continue;
        }
        const QStringList targets = line.mid(colon + 1).split(u' ', Qt::SkipEmptyParts);
        rules.allowed.insert(line.left(colon).trimmed(),
                             QSet<QString>(targets.begin(), targets.end()));
    }
    return rules;
}

// Every include of the project's own headers that the table forbids, as "file:line: ..." lines.
QStringList violations(const QString& srcDir, const Rules& rules) {
    static const QRegularExpression include(QStringLiteral(R"(^\s*#\s*include\s+"([^"]+)\")"));
    QStringList found;
    QDirIterator files(srcDir, {"*.h", "*.cpp", "*.h.in"}, QDir::Files,
                       QDirIterator::Subdirectories);
    const QDir root(srcDir);
    while (files.hasNext()) {
        const QString path = root.relativeFilePath(files.next());
        const QString from = rules.folderOf(path);
        if (from.isEmpty()) {
            found << QStringLiteral("%1: in no folder of the table").arg(path);
            continue;
        }
        QFile in(files.filePath());
        in.open(QIODevice::ReadOnly | QIODevice::Text);
        int number = 0;
        while (!in.atEnd()) {
            const QString line = QString::fromUtf8(in.readLine());
            ++number;
            const QRegularExpressionMatch match = include.match(line);
            if (!match.hasMatch()) {
                continue;
            }
            const QString header = match.captured(1);
            if (!header.contains(u'/')) {
                continue;  // generated beside the file (moc output), not one of our folders
            }
            const QString to = rules.folderOf(header);
            if (to.isEmpty() || !rules.permits(from, to)) {
                found << QStringLiteral("src/%1:%2 includes \"%3\": %4 may not use %5")
                             .arg(path)
                             .arg(number)
                             .arg(header, from, to.isEmpty() ? QStringLiteral("?") : to);
            }
        }
    }
    found.sort();
    return found;
}

TEST(IncludeRules, EveryIncludeInSrcFollowsTheTable) {
    QStringList problems;
    const Rules rules = readRules(QStringLiteral(TARVIK_SRC_DIR "/include_rules.txt"), problems);
    ASSERT_TRUE(problems.isEmpty()) << problems.join(u'\n').toStdString();
    ASSERT_FALSE(rules.allowed.isEmpty());
    const QStringList found = violations(QStringLiteral(TARVIK_SRC_DIR), rules);
    EXPECT_TRUE(found.isEmpty()) << found.join(u'\n').toStdString();
}

// The check itself, on a small tree that breaks the table in each way it can be broken.
TEST(IncludeRules, ABrokenTreeIsReportedIncludeByInclude) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto write = [&dir](const QString& path, const QByteArray& text) {
        QDir(dir.path()).mkpath(QFileInfo(path).path());
        QFile out(dir.filePath(path));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(text);
    };
    write("widgets/card.cpp", "#include \"widgets/card.h\"\n#include \"app/tarvik_app.h\"\n");
    write("client/ui/live.cpp", "#include <QWidget>\n#include \"server/ui/server_screen.h\"\n");
    write("server/server.cpp", "#include \"core/format.h\"\n  #include \"client/client.h\"\n");
    write("stray/thing.cpp", "\n");
    Rules rules;
    rules.allowed = {{"widgets", {"core"}},
                     {"app", {"*"}},
                     {"core", {}},
                     {"client", {"core"}},
                     {"client/ui", {"client", "widgets"}},
                     {"server", {"core"}},
                     {"server/ui", {"server", "widgets"}}};
    EXPECT_EQ(violations(dir.path(), rules),
              (QStringList{
                  "src/client/ui/live.cpp:2 includes \"server/ui/server_screen.h\": client/ui may "
                  "not use server/ui",
                  "src/server/server.cpp:2 includes \"client/client.h\": server may not use client",
                  "src/widgets/card.cpp:2 includes \"app/tarvik_app.h\": widgets may not use app",
                  "stray/thing.cpp: in no folder of the table",
              }));
}

}  // namespace
}  // namespace tarvik
