#pragma once
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <utility>

namespace ravset {

// A small INI store: "[Section]" headers and "Key=Value" lines. Section and key names are
// matched without regard to case; values are written as text, booleans as 1/0 and read as
// "any number other than 0 is true". Everything it does not know (other sections, other
// keys, comments, lines it cannot parse) is kept as it stands when the file is written back,
// so a file shared with other programs loses nothing: every line keeps the bytes it was read
// with until the program gives its key a different value. No input makes it fail:
// unreadable or garbage content simply yields no keys.
class IniFile {
public:
    IniFile() = default;

    // Parses `content` line by line; a line is read as UTF-8 when it is valid UTF-8, else as
    // Latin-1 (older files are in an 8-bit code page), so one odd byte affects only its line.
    static IniFile fromBytes(const QByteArray &content);
    // Reads `path`; a missing or unreadable file gives an empty store.
    static IniFile load(const QString &path);

    // Lines as read (or as changed, in UTF-8), each ended with CR LF.
    QByteArray toBytes() const;
    // Writes the whole store to `path` (WriteWholeFile): false, with the system's reason in
    // `error`, when it was not written completely; the old file then stays as it was.
    bool save(const QString &path, QString *error = nullptr) const;

    bool contains(const QString &section, const QString &key) const;
    QString readString(const QString &section, const QString &key, const QString &fallback) const;
    // Decimal integer; anything else (or a missing key) gives `fallback`.
    int readInteger(const QString &section, const QString &key, int fallback) const;
    // Read as an integer: 0 is false, any other number true, no number gives `fallback`.
    bool readBool(const QString &section, const QString &key, bool fallback) const;

    void writeString(const QString &section, const QString &key, const QString &value);
    void writeInteger(const QString &section, const QString &key, int value);
    void writeBool(const QString &section, const QString &key, bool value);

private:
    struct Line {
        QString key;    // empty for a line that is not a key=value entry
        QString text;   // the value of an entry, else the whole line
        QByteArray raw; // the line's bytes as read (or as last changed), without its line break
    };
    struct Section {
        QString name;
        QByteArray raw; // the header line's bytes
        QList<Line> lines;
    };
    const Line *find(const QString &section, const QString &key) const;
    // The first block of section `name`, made at the end of the file when there is none.
    qsizetype blockFor(const QString &name);

    QList<Line> m_preamble;   // lines before the first section header
    QList<Section> m_sections; // in file order; a section named twice has two blocks
    // Case-folded section name -> its first block; "section\0key" (case-folded) -> the entry's
    // block and line. Lines are only ever inserted after a section's last entry, so the
    // positions stay valid.
    QHash<QString, qsizetype> m_firstBlock;
    QHash<QString, std::pair<qsizetype, qsizetype>> m_entries;
};

} // namespace ravset
