#include "protocol/shell/IniFile.h"

#include <QFile>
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
    Section *current = nullptr;
    for (QString raw : text.split(QLatin1Char('\n'))) {
        if (raw.endsWith(QLatin1Char('\r')))
            raw.chop(1);
        const QString line = raw.trimmed();
        QList<Line> &target = current ? current->lines : ini.m_preamble;
        if (line.startsWith(QLatin1Char('[')) && line.contains(QLatin1Char(']'))) {
            const QString name = line.mid(1, line.indexOf(QLatin1Char(']')) - 1).trimmed();
            current = &ini.sectionFor(name);
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        const bool isEntry = current && eq > 0 && !line.startsWith(QLatin1Char(';'))
            && !line.startsWith(QLatin1Char('#'));
        if (isEntry) {
            const QString key = line.left(eq).trimmed();
            const QString value = line.mid(eq + 1).trimmed();
            // The first of duplicated keys is the one read; keep the others verbatim.
            bool duplicate = false;
            for (const Line &l : current->lines)
                duplicate = duplicate || (!l.key.isEmpty() && SameName(l.key, key));
            if (!duplicate) {
                current->lines.append({key, value});
                continue;
            }
        }
        target.append({QString(), raw});
    }
    // The split leaves one empty piece after a final line break; do not let it grow the file.
    QList<Line> &last = ini.m_sections.isEmpty() ? ini.m_preamble : ini.m_sections.last().lines;
    if (!last.isEmpty() && last.last().key.isEmpty() && last.last().text.isEmpty())
        last.removeLast();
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
    s.lines.append({key, clean});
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
