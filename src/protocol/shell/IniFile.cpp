#include "protocol/shell/IniFile.h"
#include "protocol/shell/FileWrite.h"

#include <QFile>
#include <QHash>
#include <QStringDecoder>

namespace ravset {

// Section and key names match without regard to case.
static QString EntryId(const QString &foldedSection, const QString &key)
{
    return foldedSection + QChar(0) + key.toCaseFolded();
}

static QByteArray EntryBytes(const QString &key, const QString &value)
{
    return (key + QLatin1Char('=') + value).toUtf8();
}

// One line's text: UTF-8 when the line is valid UTF-8, else Latin-1.
static QString DecodeLine(QStringDecoder &utf8, QByteArrayView bytes)
{
    utf8.resetState();
    QString text = utf8.decode(bytes);
    if (utf8.hasError())
        text = QString::fromLatin1(bytes);
    return text;
}

IniFile IniFile::fromBytes(const QByteArray &content)
{
    IniFile ini;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // A byte-order mark belongs to the first line's bytes but not to its text.
    const QByteArrayView bom("\xEF\xBB\xBF");
    // One pass, with the indexes built on the way, so that even a huge or hostile file
    // parses in linear time. A header met again opens another block of the same section,
    // in its place in the file.
    QString currentFolded;
    qsizetype current = -1;
    qsizetype start = 0;
    while (start < content.size()) {
        qsizetype end = content.indexOf('\n', start);
        if (end < 0)
            end = content.size();
        QByteArrayView raw(content.constData() + start, end - start);
        start = end + 1; // the piece after a final line break is no line
        if (raw.endsWith('\r'))
            raw.chop(1);
        QByteArrayView body = raw;
        if (raw.data() == content.constData() && body.startsWith(bom))
            body = body.sliced(bom.size());
        const QString line = DecodeLine(utf8, body).trimmed();
        if (line.startsWith(QLatin1Char('[')) && line.contains(QLatin1Char(']'))) {
            const QString name = line.mid(1, line.indexOf(QLatin1Char(']')) - 1).trimmed();
            ini.m_sections.append({name, raw.toByteArray(), {}});
            current = ini.m_sections.size() - 1;
            currentFolded = name.toCaseFolded();
            ini.m_firstBlock.insert(currentFolded, ini.m_firstBlock.value(currentFolded, current));
            continue;
        }
        QList<Line> &target = current >= 0 ? ini.m_sections[current].lines : ini.m_preamble;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        const bool isEntry = current >= 0 && eq > 0 && !line.startsWith(QLatin1Char(';'))
            && !line.startsWith(QLatin1Char('#'));
        if (isEntry) {
            const QString key = line.left(eq).trimmed();
            // The first of duplicated keys is the one read; keep the others verbatim.
            const QString id = EntryId(currentFolded, key);
            if (!ini.m_entries.contains(id)) {
                ini.m_entries.insert(id, {current, target.size()});
                target.append({key, line.mid(eq + 1).trimmed(), raw.toByteArray()});
                continue;
            }
        }
        target.append({QString(), line, raw.toByteArray()});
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
    QByteArray out;
    auto writeLine = [&out](const QByteArray &raw) {
        out += raw;
        out += "\r\n";
    };
    for (const Line &l : m_preamble)
        writeLine(l.raw);
    for (const Section &s : m_sections) {
        writeLine(s.raw);
        for (const Line &l : s.lines)
            writeLine(l.raw);
    }
    return out;
}

bool IniFile::save(const QString &path, QString *error) const
{
    return WriteWholeFile(path, toBytes(), error);
}

const IniFile::Line *IniFile::find(const QString &section, const QString &key) const
{
    const auto found = m_entries.constFind(EntryId(section.toCaseFolded(), key));
    if (found == m_entries.constEnd())
        return nullptr;
    return &m_sections.at(found->first).lines.at(found->second);
}

qsizetype IniFile::blockFor(const QString &name)
{
    const QString folded = name.toCaseFolded();
    const auto found = m_firstBlock.constFind(folded);
    if (found != m_firstBlock.constEnd())
        return *found;
    m_sections.append({name, (QLatin1Char('[') + name + QLatin1Char(']')).toUtf8(), {}});
    m_firstBlock.insert(folded, m_sections.size() - 1);
    return m_sections.size() - 1;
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
    // The entry may sit in a later block of a section that appears twice.
    const QString id = EntryId(section.toCaseFolded(), key);
    const auto found = m_entries.constFind(id);
    if (found != m_entries.constEnd()) {
        Line &l = m_sections[found->first].lines[found->second]; // detaches from any copy
        // The same value keeps the line's bytes, whatever code page they are in.
        if (l.text != clean) {
            l.text = clean;
            l.raw = EntryBytes(l.key, clean);
        }
        return;
    }
    const qsizetype block = blockFor(section);
    QList<Line> &lines = m_sections[block].lines;
    // A new key joins the section's entries, above the blank lines that set it off from the
    // next; only blank lines come after it, so no entry moves.
    qsizetype at = lines.size();
    while (at > 0 && lines.at(at - 1).key.isEmpty() && lines.at(at - 1).text.trimmed().isEmpty())
        --at;
    lines.insert(at, {key, clean, EntryBytes(key, clean)});
    m_entries.insert(id, {block, at});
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
