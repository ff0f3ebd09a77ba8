// ravset-include-check: reads every header and source file below a source tree (the
// program's src/) and reports each include that breaks the layering rules:
//   - protocol includes only protocol files, Qt Core headers, OpenSSL and the standard library;
//   - engine never includes ui or app; ui never includes app;
//   - no include cycle between files, where a file's .h and .cpp are one unit.
// One line per violation, "file:line: what", then exit code 1; 0 when the tree is clean;
// 2 when the tree or the Qt Core header folder cannot be read.
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QTextStream>

#include <algorithm>
#include <functional>

namespace {

struct Include {
    QString file;   // the including file, relative to the tree
    int line = 0;
    bool angled = false;
    QString name;   // as written between the quotes or brackets
    QString target; // the included file relative to the tree, when it is in the tree
};

// The layers from the bottom up; a file's layer is its first folder.
const QStringList Layers{QStringLiteral("protocol"), QStringLiteral("engine"), QStringLiteral("ui"),
                         QStringLiteral("app")};

int LayerOf(const QString &relative)
{
    return int(Layers.indexOf(relative.section(QLatin1Char('/'), 0, 0)));
}

// A file's unit: its path without the extension, so that x.h and x.cpp are one.
QString FileUnitOf(const QString &relative)
{
    const QFileInfo info(relative);
    return info.path() == QLatin1String(".") ? info.completeBaseName()
                                             : info.path() + QLatin1Char('/') + info.completeBaseName();
}

// A file's subsystem: its layer and subsystem folders ("engine/network").
QString SubsystemOf(const QString &relative)
{
    return QFileInfo(relative).path().section(QLatin1Char('/'), 0, 1);
}

bool IsSourceFile(const QString &name)
{
    static const QStringList suffixes{QStringLiteral("h"), QStringLiteral("hpp"), QStringLiteral("cpp"),
                                      QStringLiteral("cc")};
    return suffixes.contains(QFileInfo(name).suffix());
}

// Files larger than this are not source files of ours; they are reported, not read.
constexpr qint64 MaxFileBytes = 4 * 1024 * 1024;

class Checker {
public:
    Checker(QString root, QString qtCoreDir) : m_root(std::move(root)), m_qtCore(std::move(qtCoreDir)) {}

    bool readTree(QTextStream &err)
    {
        QDirIterator it(m_root, QDir::Files, QDirIterator::Subdirectories);
        QStringList files;
        while (it.hasNext()) {
            const QString path = it.next();
            if (IsSourceFile(path))
                files << QDir(m_root).relativeFilePath(path);
        }
        std::sort(files.begin(), files.end());
        m_files = QSet<QString>(files.begin(), files.end());
        for (const QString &file : files)
            if (!readFile(file, err))
                return false;
        return true;
    }

    QStringList violations() const
    {
        QStringList out;
        for (const Include &inc : m_includes) {
            const QString why = layerViolation(inc);
            if (!why.isEmpty())
                out << QStringLiteral("%1:%2: %3").arg(inc.file).arg(inc.line).arg(why);
        }
        out << cycles(FileUnitOf, QStringLiteral("include cycle"));
        // A subsystem that includes another, which includes it back, is two halves of one.
        out << cycles(SubsystemOf, QStringLiteral("include cycle between subsystems"));
        return out;
    }

private:
    bool readFile(const QString &relative, QTextStream &err)
    {
        QFile file(QDir(m_root).filePath(relative));
        if (file.size() > MaxFileBytes) {
            err << relative << ": larger than " << MaxFileBytes << " bytes, not a source file\n";
            return false;
        }
        if (!file.open(QIODevice::ReadOnly)) {
            err << file.fileName() << ": " << file.errorString() << '\n';
            return false;
        }
        static const QRegularExpression directive(QStringLiteral(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])"));
        const QList<QByteArray> lines = file.readAll().split('\n');
        bool inComment = false;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const QString text = QString::fromUtf8(lines.at(i));
            // An include inside a block comment is no include.
            const bool wasInComment = inComment;
            for (qsizetype at = 0; at < text.size();) {
                const QString mark = inComment ? QStringLiteral("*/") : QStringLiteral("/*");
                const qsizetype found = text.indexOf(mark, at);
                if (found < 0)
                    break;
                inComment = !inComment;
                at = found + 2;
            }
            if (wasInComment)
                continue;
            const QRegularExpressionMatch m = directive.match(text);
            if (!m.hasMatch())
                continue;
            Include inc;
            inc.file = relative;
            inc.line = int(i + 1);
            inc.angled = m.captured(1) == QLatin1String("<");
            inc.name = m.captured(2).trimmed();
            if (!inc.angled)
                inc.target = resolve(relative, inc.name);
            m_includes.append(inc);
        }
        return true;
    }

    // Quoted includes name a file from the tree's top ("protocol/link/Frames.h") or, failing
    // that, beside the including file.
    QString resolve(const QString &from, const QString &name) const
    {
        const QString fromTop = QDir::cleanPath(name);
        if (m_files.contains(fromTop))
            return fromTop;
        const QString beside = QDir::cleanPath(QFileInfo(from).path() + QLatin1Char('/') + name);
        return m_files.contains(beside) ? beside : QString();
    }

    bool isQtCoreHeader(const QString &name) const
    {
        if (name.startsWith(QLatin1String("QtCore/")))
            return true;
        return !name.contains(QLatin1Char('/')) && QFileInfo::exists(QDir(m_qtCore).filePath(name));
    }

    QString layerViolation(const Include &inc) const
    {
        const int from = LayerOf(inc.file);
        if (from < 0)
            return {};
        const QString written = inc.angled ? QLatin1Char('<') + inc.name + QLatin1Char('>')
                                           : QLatin1Char('"') + inc.name + QLatin1Char('"');
        if (inc.angled) {
            if (from != 0)
                return {};
            const bool qt = inc.name.startsWith(QLatin1Char('Q'));
            if (qt && !isQtCoreHeader(inc.name))
                return QStringLiteral("protocol includes a Qt header outside Qt Core: %1").arg(written);
            // Standard headers have no folder; OpenSSL's live in openssl/.
            if (!qt && inc.name.contains(QLatin1Char('/')) && !inc.name.startsWith(QLatin1String("openssl/")))
                return QStringLiteral("protocol includes a header outside Qt Core, OpenSSL and the standard "
                                      "library: %1").arg(written);
            return {};
        }
        const QString target = inc.target.isEmpty() ? QDir::cleanPath(inc.name) : inc.target;
        const int to = LayerOf(target);
        if (to < 0) {
            if (from == 0)
                return QStringLiteral("protocol includes a file outside protocol: %1").arg(written);
            return {};
        }
        if (to > from)
            return QStringLiteral("%1 includes %2: %3").arg(Layers[from], Layers[to], written);
        return {};
    }

    // Strongly connected groups of units (Tarjan). In each group of two or more units the
    // shortest cycle through each unit not yet named is reported, with the include that
    // makes each step.
    QStringList cycles(QString (*unitOf)(const QString &), const QString &what) const
    {
        QMap<QString, QMap<QString, const Include *>> edges; // unit -> unit -> first include
        for (const Include &inc : m_includes) {
            if (inc.target.isEmpty())
                continue;
            const QString a = unitOf(inc.file), b = unitOf(inc.target);
            if (a != b && !edges[a].contains(b))
                edges[a][b] = &inc;
        }
        QStringList units;
        for (const QString &file : m_files)
            units << unitOf(file);
        std::sort(units.begin(), units.end());
        units.erase(std::unique(units.begin(), units.end()), units.end());

        QHash<QString, int> index, low;
        QSet<QString> onStack;
        QStringList stack;
        QList<QStringList> groups;
        int counter = 0;
        std::function<void(const QString &)> visit = [&](const QString &u) {
            index[u] = low[u] = counter++;
            stack << u;
            onStack << u;
            const auto targets = edges.value(u);
            for (auto it = targets.cbegin(); it != targets.cend(); ++it) {
                const QString &v = it.key();
                if (!index.contains(v)) {
                    visit(v);
                    low[u] = qMin(low[u], low[v]);
                } else if (onStack.contains(v)) {
                    low[u] = qMin(low[u], index[v]);
                }
            }
            if (low[u] == index[u]) {
                QStringList group;
                QString v;
                do {
                    v = stack.takeLast();
                    onStack.remove(v);
                    group << v;
                } while (v != u);
                if (group.size() > 1) {
                    std::sort(group.begin(), group.end());
                    groups << group;
                }
            }
        };
        for (const QString &u : units)
            if (!index.contains(u))
                visit(u);

        std::sort(groups.begin(), groups.end());
        QStringList out;
        for (const QStringList &group : groups) {
            QSet<QString> named;
            for (const QString &unit : group) {
                if (named.contains(unit))
                    continue;
                const QStringList path = cycleThrough(unit, group, edges);
                QStringList steps;
                for (qsizetype i = 0; i + 1 < path.size(); ++i) {
                    named << path[i];
                    const Include *inc = edges[path[i]][path[i + 1]];
                    steps << QStringLiteral("%1:%2").arg(inc->file).arg(inc->line);
                }
                out << QStringLiteral("%1: %2: %3 (%4)")
                           .arg(unit, what, path.join(QStringLiteral(" -> ")), steps.join(QStringLiteral(", ")));
            }
        }
        return out;
    }

    // The shortest way from `start` back to itself, inside its group.
    static QStringList cycleThrough(const QString &start, const QStringList &group,
                                    const QMap<QString, QMap<QString, const Include *>> &edges)
    {
        const QSet<QString> members(group.begin(), group.end());
        QHash<QString, QString> previous;
        QStringList queue{start};
        for (qsizetype head = 0; head < queue.size(); ++head) {
            const QString u = queue[head];
            const auto targets = edges.value(u);
            for (auto it = targets.cbegin(); it != targets.cend(); ++it) {
                const QString &v = it.key();
                if (!members.contains(v))
                    continue;
                if (v == start) {
                    QStringList path{start};
                    for (QString w = u; w != start; w = previous.value(w))
                        path.prepend(w);
                    path.prepend(start);
                    return path;
                }
                if (!previous.contains(v)) {
                    previous[v] = u;
                    queue << v;
                }
            }
        }
        return {start};
    }

    QString m_root;
    QString m_qtCore;
    QSet<QString> m_files;
    QList<Include> m_includes;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout), err(stderr);
    const QStringList args = app.arguments().mid(1);
    if (args.size() != 3 || args[0] != QLatin1String("--qtcore")) {
        err << "usage: ravset-include-check --qtcore QTCORE_HEADER_DIR SOURCE_TREE\n";
        return 2;
    }
    const QString qtCore = args[1], root = args[2];
    if (!QFileInfo::exists(QDir(qtCore).filePath(QStringLiteral("QString")))) {
        err << qtCore << ": not a Qt Core header folder (no QString header)\n";
        return 2;
    }
    if (!QFileInfo(root).isDir()) {
        err << root << ": not a folder\n";
        return 2;
    }
    Checker checker(QDir(root).absolutePath(), qtCore);
    if (!checker.readTree(err))
        return 2;
    const QStringList violations = checker.violations();
    for (const QString &v : violations)
        out << v << '\n';
    return violations.isEmpty() ? 0 : 1;
}
