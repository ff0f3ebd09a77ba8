// The Italian texts against the program's sources: lupdate run on a copy of
// translations/ravset_it.ts must find no text that is new, unfinished or vanished, so every
// tr() of the engine and the windows has its Italian form and the file holds nothing stale.
#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

namespace {

// What a .ts file says of each text: its translation's type ("" when translated).
using Texts = QMap<QString, QString>;

QString Key(const QString &context, const QString &source, const QString &comment)
{
    QString key = context + QStringLiteral(" \"") + source + QLatin1Char('"');
    if (!comment.isEmpty())
        key += QStringLiteral(" (") + comment + QLatin1Char(')');
    return key;
}

bool ReadTexts(const QString &path, Texts &texts, QString &error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = path + QStringLiteral(": ") + file.errorString();
        return false;
    }
    QXmlStreamReader xml(&file);
    QString context, source, comment;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const auto name = xml.name();
        if (name == QLatin1String("name"))
            context = xml.readElementText();
        else if (name == QLatin1String("message"))
            source.clear(), comment.clear();
        else if (name == QLatin1String("source"))
            source = xml.readElementText();
        else if (name == QLatin1String("comment"))
            comment = xml.readElementText();
        else if (name == QLatin1String("translation")) {
            const QString type = xml.attributes().value(QLatin1String("type")).toString();
            const QString text = xml.readElementText();
            texts.insert(Key(context, source, comment), type.isEmpty() && text.isEmpty() ? QStringLiteral("unfinished") : type);
        }
    }
    if (xml.hasError()) {
        error = QStringLiteral("%1:%2: %3").arg(path).arg(xml.lineNumber()).arg(xml.errorString());
        return false;
    }
    return true;
}

// Runs lupdate over `sourceDirs` on a copy of `tsFile` and lists every text that is new,
// unfinished or vanished, sorted; `error` says why the check itself could not run.
QStringList Faults(const QString &tsFile, const QStringList &sourceDirs, const QString &includeDir, QString &error)
{
    QTemporaryDir work;
    const QString copy = work.filePath(QStringLiteral("copy.ts"));
    if (!QFile::copy(tsFile, copy)) {
        error = QStringLiteral("cannot copy %1 to %2").arg(tsFile, copy);
        return {};
    }
    Texts before, after;
    if (!ReadTexts(tsFile, before, error))
        return {};
    QProcess lupdate;
    QStringList args{QStringLiteral("-locations"), QStringLiteral("none"), QStringLiteral("-no-ui-lines"),
                     QStringLiteral("-I"), includeDir};
    args << sourceDirs << QStringLiteral("-ts") << copy;
    lupdate.start(QStringLiteral(RAVSET_LUPDATE), args);
    if (!lupdate.waitForFinished(120000) || lupdate.exitStatus() != QProcess::NormalExit || lupdate.exitCode() != 0) {
        error = QStringLiteral(RAVSET_LUPDATE ": ") + lupdate.errorString() + QLatin1Char(' ')
            + QString::fromLocal8Bit(lupdate.readAllStandardError());
        return {};
    }
    if (!ReadTexts(copy, after, error))
        return {};
    QStringList faults;
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        if (it.value() == QLatin1String("unfinished"))
            faults << (before.contains(it.key()) ? QStringLiteral("unfinished: ") : QStringLiteral("new: ")) + it.key();
        else if (it.value() == QLatin1String("vanished") || it.value() == QLatin1String("obsolete"))
            faults << QStringLiteral("vanished: ") + it.key();
    }
    faults.sort();
    return faults;
}

} // namespace

class TstTranslations : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void programTextsAllTranslated()
    {
        QString error;
        const QString src = QStringLiteral(RAVSET_SOURCE_DIR "/src");
        const QStringList faults = Faults(QStringLiteral(RAVSET_SOURCE_DIR "/translations/ravset_it.ts"),
                                          {src + QStringLiteral("/engine"), src + QStringLiteral("/ui")}, src, error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY2(faults.isEmpty(),
                 qPrintable(QStringLiteral("translations/ravset_it.ts is not up to date (build the target "
                                           "update_translations, then translate or drop the texts):\n  ")
                            + faults.join(QStringLiteral("\n  "))));
    }

    // The check itself, on a fixture holding one text of each kind.
    void reportsNewUnfinishedAndVanishedTexts()
    {
        QString error;
        const QString fixtures = QStringLiteral(RAVSET_SOURCE_DIR "/tests/shell/fixtures/translations");
        const QStringList faults = Faults(fixtures + QStringLiteral("/fixture_it.ts"), {fixtures}, fixtures, error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(faults, (QStringList{QStringLiteral("new: Fixture \"Brand new\""),
                                      QStringLiteral("unfinished: Fixture \"Half done\""),
                                      QStringLiteral("vanished: Fixture \"Gone\"")}));
    }
};

QTEST_GUILESS_MAIN(TstTranslations)
#include "tst_translations.moc"
