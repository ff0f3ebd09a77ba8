#include "protocol/shell/IniFile.h"

#include <QFile>
#include <QHash>
#include <QSet>
#include <QSaveFile>
#include <QStringDecoder>

namespace ravset {

static bool SameName(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

static QString DecodeText(const QByteArray &content)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(content);
    if (utf8.hasError())
        text = QString::fromLatin1(content);
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    return text;
}

IniFile IniFile::fromBytes(const QByteArray &content)
{
    IniFile ini;
    const QString text = DecodeText(content);
    // Sections by case-folded name and the case-folded keys seen in each, so that even a
    // huge or hostile file parses in one pass.
    QHash<QString, qsizetype> sectionIndex;
    QList<QSet<QString>> seenKeys;
    qsizetype current = -1;
    QStringList rawLines = text.split(QLatin1Char('\n'));
    if (!rawLines.isEmpty() && rawLines.last().isEmpty())
        rawLines.removeLast(); // the piece after the final line break
    for (QString raw : rawLines) {
        if (raw.endsWith(QLatin1Char('\r')))
            raw.chop(1);
        const QString line = raw.trimmed();
        if (line.startsWith(QLatin1Char('[')) && line.contains(QLatin1Char(']'))) {
            const QString name = line.mid(1, line.indexOf(QLatin1Char(']')) - 1).trimmed();
            const QString folded = name.toCaseFolded();
            auto found = sectionIndex.constFind(folded);
            if (found == sectionIndex.constEnd()) {
                found = sectionIndex.insert(folded, ini.m_sections.size());
                ini.m_sections.append({name, {}});
                seenKeys.append(QSet<QString>());
            }
            current = *found;
            continue;
        }
        QList<Line> &target = current >= 0 ? ini.m_sections[current].lines : ini.m_preamble;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        const bool isEntry = current >= 0 && eq > 0 && !line.startsWith(QLatin1Char(';'))
            && !line.startsWith(QLatin1Char('#'));
        if (isEntry) {
            const QString key = line.left(eq).trimmed();
            // The first of duplicated keys is the one read; keep the others verbatim.
            if (!seenKeys[current].contains(key.toCaseFolded())) {
                seenKeys[current].insert(key.toCaseFolded());
                target.append({key, line.mid(eq + 1).trimmed()});
                continue;
            }
        }
        target.append({QString(), raw});
    }
    return ini;
}

IniFile IniFile::load(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return fromBytes(file.readAll());
}

QByteArray IniFile::toBytes() const
{
    QString out;
    auto writeLines = [&out](const QList<Line> &lines) {
        for (const Line &l : lines) {
            out += l.key.isEmpty() ? l.text : l.key + QLatin1Char('=') + l.text;
            out += QLatin1String("\r\n");
        }
    };
    writeLines(m_preamble);
    for (const Section &s : m_sections) {
        out += QLatin1Char('[') + s.name + QLatin1String("]\r\n");
        writeLines(s.lines);
    }
    return out.toUtf8();
}

bool IniFile::save(const QString &path) const
{
    QSaveFile file(path);
    // A file that is writable in a folder that is not still gets written in place.
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray bytes = toBytes();
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

const IniFile::Line *IniFile::find(const QString &section, const QString &key) const
{
    for (const Section &s : m_sections) {
        if (!SameName(s.name, section))
            continue;
        for (const Line &l : s.lines)
            if (!l.key.isEmpty() && SameName(l.key, key))
                return &l;
    }
    return nullptr;
}

IniFile::Section &IniFile::sectionFor(const QString &name)
{
    for (Section &s : m_sections)
        if (SameName(s.name, name))
            return s;
    m_sections.append({name, {}});
    return m_sections.last();
}

bool IniFile::contains(const QString &section, const QString &key) const
{
    return find(section, key) != nullptr;
}

QString IniFile::readString(const QString &section, const QString &key, const QString &fallback) const
{
    const Line *l = find(section, key);
    return l ? l->text : fallback;
}

int IniFile::readInteger(const QString &section, const QString &key, int fallback) const
{
    const Line *l = find(section, key);
    if (!l)
        return fallback;
    bool ok = false;
    const int value = l->text.toInt(&ok, 10);
    return ok ? value : fallback;
}

bool IniFile::readBool(const QString &section, const QString &key, bool fallback) const
{
    return readInteger(section, key, fallback ? 1 : 0) != 0;
}

void IniFile::writeString(const QString &section, const QString &key, const QString &value)
{
    // Line breaks would split the entry and plant new keys; keep the value on its line.
    QString clean = value;
    clean.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    Section &s = sectionFor(section);
    for (Line &l : s.lines) {
        if (!l.key.isEmpty() && SameName(l.key, key)) {
            l.text = clean;
            return;
        }
    }
    // A new key joins the section's entries, above the blank lines that set it off from the next.
    qsizetype at = s.lines.size();
    while (at > 0 && s.lines.at(at - 1).key.isEmpty() && s.lines.at(at - 1).text.trimmed().isEmpty())
        --at;
    s.lines.insert(at, {key, clean});
}

void IniFile::writeInteger(const QString &section, const QString &key, int value)
{
    writeString(section, key, QString::number(value));
}

void IniFile::writeBool(const QString &section, const QString &key, bool value)
{
    writeString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

} // namespace ravset
