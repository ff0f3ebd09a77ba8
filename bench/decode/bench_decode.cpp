// Decoder speed, two figures:
//   decode_us_per_telegram       one heat-meter answer of about 100 bytes decoded to its record
//                                texts, the best of several averaged batches;
//   decode_file_us_per_telegram  the whole ravset-decode over a generated file of 10,000
//                                varied telegrams read from standard input, start-up included,
//                                the best of several runs.
// `ravset-bench-decode --write-telegrams FILE` only writes that file (for profiling the tool).
#include "protocol/decode/Conversions.h"
#include "protocol/decode/Telegram.h"
#include "protocol/link/Frames.h"
#include "protocol/link/HexDump.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

using namespace ravset;

namespace {

QByteArray Hex(const char *hex)
{
    return QByteArray::fromHex(hex);
}

// The 12-byte fixed header after the CI field.
QByteArray FixedHeader(quint32 id, const char *manufacturer, quint8 version, quint8 medium, quint8 access)
{
    const int mfr = PackManufacturer(QString::fromLatin1(manufacturer));
    QByteArray bytes;
    for (int k = 0; k < 4; ++k)
        bytes.append(char((id >> (8 * k)) & 0xFF));
    bytes.append(char(mfr & 0xFF)).append(char(mfr >> 8));
    bytes.append(char(version)).append(char(medium)).append(char(access)).append('\0');
    bytes.append(2, '\0');
    return bytes;
}

QByteArray HeatMeterRecords()
{
    return Hex("0C0678563412"   // energy, 8-digit BCD, kWh
               "0C1456341200"   // volume, 8-digit BCD, 10 l
               "0B2D501500"     // power, 6-digit BCD
               "0B3B201100"     // flow
               "0A5A5006"       // flow temperature
               "0A5E2004"       // return temperature
               "0B61301500"     // temperature difference
               "046D05088F2C"   // date and time
               "4C0612345600"   // stored energy
               "426C8F2C"       // its date
               "8C1006345612"   // tariff 1 energy
               "02FD170000"     // error flags
               "0C7800000056"   // fabrication number
               "0422D2040000"   // on time
               "05060000803F"   // a real
               "0D03434241"     // text
               "2F2F"
               "1F010203");     // manufacturer block, more records
}

QByteArray HeatMeterAnswer()
{
    return BuildLongFrame(mbus::RSP_UD, 5, mbus::CI_RspUdVariable,
                          FixedHeader(0x12345678, "HTM", 0x09, 0x04, 0x2A) + HeatMeterRecords());
}

// A small deterministic generator, so that every run decodes the same file.
class Numbers {
public:
    quint32 next()
    {
        m_state = m_state * 1664525u + 1013904223u;
        return m_state >> 8;
    }
    int below(int n) { return int(next() % quint32(n)); }
    // `digits` BCD digits, least significant byte first.
    QByteArray bcd(int digits)
    {
        QByteArray bytes;
        for (int k = 0; k < digits / 2; ++k)
            bytes.append(char(below(10) | below(10) << 4));
        return bytes;
    }
    QByteArray littleEndian(int count)
    {
        QByteArray bytes;
        for (int k = 0; k < count; ++k)
            bytes.append(char(below(256)));
        return bytes;
    }

private:
    quint32 m_state = 20260101u;
};

// Date (type G) and date-and-time (type F) bytes of a plausible day.
QByteArray DateBytes(Numbers &n)
{
    const int day = 1 + n.below(28), month = 1 + n.below(12), year = 15 + n.below(12);
    return QByteArray(1, char(day | (year & 7) << 5)) + char(month | (year >> 3) << 4);
}

QByteArray DateTimeBytes(Numbers &n)
{
    return QByteArray(1, char(n.below(60))) + char(n.below(24)) + DateBytes(n);
}

// The records of one telegram, in the shapes the decoder's tests use, with fresh values.
struct Shape {
    const char *manufacturer;
    quint8 version;
    quint8 medium;
    QByteArray (*records)(Numbers &);
};

const Shape Shapes[] = {
    {"HTM", 0x09, 0x04, [](Numbers &n) {
         // The benchmark answer's records, with the tariff energy and the text whole.
         return Hex("0C06") + n.bcd(8) + Hex("0C14") + n.bcd(8) + Hex("0B2D") + n.bcd(6) + Hex("0B3B")
                + n.bcd(6) + Hex("0A5A") + n.bcd(4) + Hex("0A5E") + n.bcd(4) + Hex("0B61") + n.bcd(6)
                + Hex("046D") + DateTimeBytes(n) + Hex("4C06") + n.bcd(8) + Hex("426C") + DateBytes(n)
                + Hex("8C1006") + n.bcd(8) + Hex("02FD17") + n.littleEndian(2) + Hex("0C78") + n.bcd(8)
                + Hex("0422") + n.littleEndian(2) + QByteArray(2, '\0') + Hex("05060000803F")
                + Hex("0DFD0C03434241") + Hex("2F2F1F010203");
     }},
    {"WTR", 0x11, 0x07, [](Numbers &n) {
         return Hex("026C") + DateBytes(n) + Hex("0413") + n.littleEndian(3) + '\0' + Hex("4413")
                + n.littleEndian(2) + QByteArray(2, '\0') + Hex("0E13") + n.bcd(12) + Hex("0F0102");
     }},
    {"BMT", 0x15, 0x07, [](Numbers &n) {
         return Hex("0413") + n.littleEndian(3) + '\0' + Hex("02FD17") + n.littleEndian(2)
                + Hex("0506000080BF") + Hex("1F0102");
     }},
    {"ELV", 0x21, 0x03, [](Numbers &n) {
         return Hex("0C13") + n.bcd(8) + Hex("0B3B") + n.bcd(6) + Hex("0266") + n.littleEndian(2);
     }},
    {"ELV", 0x30, 0x08, [](Numbers &n) {
         return Hex("0B6E") + n.bcd(6) + Hex("426C") + DateBytes(n) + Hex("4B6E") + n.bcd(6)
                + Hex("02FD1B0100");
     }},
    {"ELV", 0x16, 0x18, [](Numbers &n) {
         return Hex("047C03615068") + n.littleEndian(2) + QByteArray(2, '\0') + Hex("02FD0C0300")
                + Hex("0269") + n.littleEndian(1) + '\0';
     }},
    {"ELS", 0x12, 0x02, [](Numbers &n) {
         return Hex("8410") + Hex("03") + n.littleEndian(3) + '\0' + Hex("8420") + Hex("03")
                + n.littleEndian(3) + '\0' + Hex("042B") + n.littleEndian(2) + QByteArray(2, '\0')
                + Hex("02FD48") + n.littleEndian(2) + Hex("046D") + DateTimeBytes(n)
                + Hex("066D") + char(n.below(60)) + DateTimeBytes(n) + '\0'
                + Hex("0DFD0C0A454C4259432054534554");
     }},
    {"ELV", 0x13, 0x0E, [](Numbers &n) {
         return Hex("02FD08") + n.littleEndian(2) + Hex("04FB08") + n.littleEndian(4)
                + Hex("86C08101838001") + n.littleEndian(6) + Hex("0DFD0EC3") + n.littleEndian(3)
                + Hex("0DFD0FE2") + n.littleEndian(2) + Hex("0D78") + char(8) + Hex("3837363534333231")
                + Hex("2F2F2F");
     }},
    {"ZPA", 0x01, 0x02, [](Numbers &n) {
         return Hex("040003") + '\0' + n.littleEndian(2) + QByteArray(4, '\0') + Hex("040003") + '\0'
                + n.littleEndian(2) + QByteArray(2, '\0');
     }},
    {"APA", 0x15, 0x07, [](Numbers &n) {
         QByteArray block(0x3C - 15 - 21, '\0');
         block[0] = '\x0F';
         block.replace(12, 4, n.littleEndian(2) + QByteArray(2, '\0'));
         return QByteArray(21, '\x2F') + block;
     }},
};

// 10,000 telegrams, one per line: most as hex with spaces, some in lower case or as a whole
// "Respond: " line of the activity log, and one in a hundred with a wrong checksum.
QByteArray TelegramFile(int count)
{
    Numbers n;
    QByteArray text;
    for (int k = 0; k < count; ++k) {
        const Shape &shape = Shapes[k % std::size(Shapes)];
        const quint32 id = quint32(n.bcd(8).toHex().toUInt(nullptr, 16));
        QByteArray frame = BuildLongFrame(mbus::RSP_UD, quint8(1 + n.below(250)), mbus::CI_RspUdVariable,
                                          FixedHeader(id, shape.manufacturer, shape.version, shape.medium,
                                                      quint8(n.below(256)))
                                              + shape.records(n));
        if (n.below(100) == 0)
            frame[frame.size() - 2] = char(frame.at(frame.size() - 2) ^ 0x01);
        QByteArray line = HexDump(frame).toLatin1();
        switch (n.below(4)) {
        case 0: line = "Respond: " + line; break;
        case 1: line = line.toLower().trimmed(); break;
        default: line = line.trimmed(); break;
        }
        text += line + '\n';
    }
    return text;
}

bool MeasureDecoder()
{
    const QByteArray frame = HeatMeterAnswer();
    DecodeOptions options;
    options.decimalSeparator = QStringLiteral(".");

    constexpr int batch = 20000;
    std::size_t sink = 0;
    for (int k = 0; k < batch / 4; ++k) // warm up caches and the allocator
        sink += DecodeTelegram(frame, options).walk.records.size();

    double best = 1e9;
    for (int round = 0; round < 7; ++round) {
        QElapsedTimer timer;
        timer.start();
        for (int k = 0; k < batch; ++k)
            sink += DecodeTelegram(frame, options).walk.records.size();
        best = std::min(best, double(timer.nsecsElapsed()) / 1000.0 / batch);
    }
    // The figure's name says what is decoded; the records counted keep the loop from being
    // optimised away, and a decoder that finds none has nothing to measure.
    if (sink == 0) {
        std::fprintf(stderr, "ravset-bench-decode: the %lld-byte heat-meter answer decoded to no records\n",
                     static_cast<long long>(frame.size()));
        return false;
    }
    std::printf("decode_us_per_telegram: %.2f\n", best);
    std::fflush(stdout);
    return true;
}

bool MeasureTool(const QString &tool)
{
    constexpr int telegrams = 10000;
    QTemporaryDir folder;
    const QString input = folder.filePath(QStringLiteral("telegrams.txt"));
    QFile file(input);
    if (!folder.isValid() || !file.open(QIODevice::WriteOnly) || file.write(TelegramFile(telegrams)) < 0)
        return false;
    file.close();

    double best = 1e9;
    for (int round = 0; round < 5; ++round) {
        QProcess process;
        process.setStandardInputFile(input);
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
        QElapsedTimer timer;
        timer.start();
        process.start(tool, {QStringLiteral("--apator"), QStringLiteral("-")});
        // Exit 1: the file holds some telegrams with a wrong checksum on purpose.
        if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit
            || process.exitCode() != 1) {
            std::fprintf(stderr, "ravset-bench-decode: %s over %s failed: %s\n", qPrintable(tool),
                         qPrintable(input), qPrintable(process.errorString()));
            return false;
        }
        best = std::min(best, double(timer.nsecsElapsed()) / 1000.0 / telegrams);
    }
    std::printf("decode_file_us_per_telegram: %.2f\n", best);
    std::fflush(stdout);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 3 && qstrcmp(argv[1], "--write-telegrams") == 0) {
        QFile file(QString::fromLocal8Bit(argv[2]));
        if (!file.open(QIODevice::WriteOnly) || file.write(TelegramFile(10000)) < 0) {
            std::fprintf(stderr, "ravset-bench-decode: cannot write %s: %s\n", argv[2],
                         qPrintable(file.errorString()));
            return 1;
        }
        return 0;
    }
    const bool decoded = MeasureDecoder();
    const bool tool = MeasureTool(QCoreApplication::applicationDirPath() + QStringLiteral("/ravset-decode"));
    return decoded && tool ? 0 : 1;
}
