// Figures of the Tamrix acquisition's pure part: cutting and reading radio frames from reads
// of the size a serial poll delivers, filling the radio-meter table to its 128 rows, and
// decoding radio telegrams:
//   radio_decode_us_per_telegram   a mixed set without encryption (short, long and no
//                                  header, an extended link layer);
//   radio_decrypt_us_per_telegram  a mixed set with a key (security mode 5 with a short
//                                  and a long header, the extended link layer's AES-CTR);
//   radio_archive_handoff_us_per_telegram  what archiving adds to the acquisition for each
//                                  decoded telegram: its reading made and handed to the
//                                  archive (the writing is the archive thread's).
#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>

#include <QTemporaryDir>

#include "engine/archive/Archive.h"
#include "engine/shell/ActivityLog.h"
#include "engine/tamrix/RadioTable.h"
#include "protocol/archive/ArchiveReading.h"
#include "protocol/radio/RadioDecoder.h"
#include "protocol/tamrix/RadioTelegram.h"

using namespace ravset;

namespace {

void print(const char *name, double value)
{
    std::printf("%s: %.3f\n", name, value);
}

// A radio telegram with a long header and 20 data bytes, its ID numbered.
QByteArray frame(int n)
{
    QByteArray body = QByteArray::fromHex("442D2C") + QByteArray(reinterpret_cast<const char *>(&n), 4)
        + QByteArray::fromHex("1B16" "72" "78563412" "2D2C1B16") + QByteArray(20, '\x5A');
    return char(0x68) + QByteArray(1, char(body.size())) + body + char(0x16);
}

// Microseconds per telegram over `set`, the best of several batches.
double decodeUs(const QList<QByteArray> &set, const radio::RadioKeyring &keys, bool wantDecoded)
{
    DecodeOptions options;
    options.decimalSeparator = QStringLiteral(".");
    options.echoResponse = false;
    options.reportRows = false;
    constexpr int Rounds = 4000;
    double best = 1e9;
    for (int batch = 0; batch < 5; ++batch) {
        int decoded = 0;
        QElapsedTimer clock;
        clock.start();
        for (int r = 0; r < Rounds; ++r)
            for (const QByteArray &t : set)
                decoded += radio::DecodeRadioTelegram(t, keys, options).decoded() ? 1 : 0;
        best = std::min(best, clock.nsecsElapsed() / 1000.0 / (Rounds * set.size()));
        if (wantDecoded && decoded != Rounds * set.size()) {
            std::fprintf(stderr, "ravset-bench-tamrix: %d of %lld telegrams decoded\n", decoded,
                         static_cast<long long>(Rounds * set.size()));
            return -1;
        }
    }
    return best;
}

// Microseconds per telegram that the acquisition spends making the archive's reading of a
// decoded telegram and handing it in, the best of several batches; -1 when the archive did
// not take them all.
double archiveHandoffUs(const QList<QByteArray> &set, const radio::RadioKeyring &keys)
{
    DecodeOptions options;
    options.decimalSeparator = QStringLiteral(".");
    options.echoResponse = false;
    options.reportRows = false;
    QList<radio::RadioTelegram> decoded;
    for (const QByteArray &t : set)
        decoded.append(radio::DecodeRadioTelegram(t, keys, options));
    QTemporaryDir dir;
    ActivityLog log;
    Archive archive(log);
    archive.open(dir.filePath(QStringLiteral("bench.sqlite")));
    if (!archive.waitUntilWritten() || !archive.archiving())
        return -1;
    constexpr int Rounds = 500;
    double best = 1e9;
    for (int batch = 0; batch < 5; ++batch) {
        QElapsedTimer clock;
        clock.start();
        for (int r = 0; r < Rounds; ++r)
            for (qsizetype k = 0; k < set.size(); ++k)
                archive.Store(archive::ReadingOfRadioTelegram(decoded[k], set[k], archive.now(),
                                                              QStringLiteral("the serial port /dev/ttyUSB0"), u"."));
        best = std::min(best, clock.nsecsElapsed() / 1000.0 / (Rounds * set.size()));
        if (!archive.waitUntilWritten()) // outside the clock: the archive thread's work
            return -1;
    }
    return archive.archiving() ? best : -1;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);

    // Frames back to back, read 500 bytes at a time: frames split across reads as on the line.
    constexpr int Frames = 100000;
    QByteArray stream;
    for (int i = 0; i < Frames; ++i)
        stream += frame(i);
    tamrix::RadioFrameCutter cutter;
    int rows = 0;
    QElapsedTimer clock;
    clock.start();
    for (qsizetype at = 0; at < stream.size(); at += 500)
        for (const tamrix::RadioFrame &f : cutter.feed(stream.mid(at, 500)))
            rows += tamrix::ParseRadioTelegram(f.frame) ? 1 : 0;
    const double cutUs = clock.nsecsElapsed() / 1000.0 / Frames;
    if (rows != Frames) {
        std::fprintf(stderr, "ravset-bench-tamrix: %d of %d frames read\n", rows, Frames);
        return 1;
    }
    print("radio_cut_us_per_frame", cutUs);

    RadioTable table;
    clock.restart();
    for (int i = 0; i < RadioTable::MaxDataRows; ++i)
        table.PlaceRadioRow(*tamrix::ParseRadioTelegram(frame(i)));
    print("radio_table_fill_128_ms", clock.nsecsElapsed() / 1e6);
    if (table.DataRowCount() != RadioTable::MaxDataRows)
        return 1;

    const auto hex = [](const char *text) { return QByteArray::fromHex(text); };
    // The telegram of `body` (from the C field on) behind its L field.
    const auto telegram = [&hex](const char *body) { return char(hex(body).size()) + hex(body); };
    const QList<QByteArray> plain{
        telegram("442D2C785634120116" "7A1A000000" "0413393000000259A00A0B2D5015000C7878563412"), // short header
        telegram("442D2C111111110116" "72785634122D2C1B162A000000" "0C13123456000A5A2004426C8F2C"), // long header
        telegram("442D2C785634120116" "78" "04130A0000000C1400123400"),                    // no header
        telegram("442D2C785634120116" "8C2030" "7A2B000000" "0413393000000259A00A")};       // ELL 8Ch
    radio::RadioKeyring keys;
    const auto key = [](const char *text) { return *radio::ParseAesKey(QString::fromLatin1(text)); };
    keys.add(QStringLiteral("12345678"), key("0102030405060708090A0B0C0D0E0F11"), QStringLiteral("bench"));
    keys.add(QStringLiteral("76348799"), key("28F64A24988064A079AA2C807D6102AE"), QStringLiteral("bench"));
    keys.add(QStringLiteral("55667788"), key("000102030405060708090A0B0C0D0E0F"), QStringLiteral("bench"));
    const QList<QByteArray> encrypted{
        hex("2E44931578563412330333637A2A0020255923C95AAA26D1B2E7493BC2AD013EC4A6F6D3529B520EDFF0EA6DEFC955B29D"
            "6D69EBF3EC8A"),
        hex("2A442D2C998734761B168D2091D37CAC21E1D68CDAFFCD3DC452BD802913FF7B1706CA9E355D6C2701CC24"),
        hex("33442D2C1111111101077288776655934455080004100500DFE2A782146D1513581CD2F83F39040CFD10785634120C784433"
            "2211")};
    const double decodeFigure = decodeUs(plain, keys, true);
    const double decryptFigure = decodeUs(encrypted, keys, true);
    if (decodeFigure < 0 || decryptFigure < 0)
        return 1;
    print("radio_decode_us_per_telegram", decodeFigure);
    print("radio_decrypt_us_per_telegram", decryptFigure);
    const double handoffFigure = archiveHandoffUs(encrypted, keys);
    if (handoffFigure < 0) {
        std::fprintf(stderr, "ravset-bench-tamrix: the archive did not take the radio readings\n");
        return 1;
    }
    print("radio_archive_handoff_us_per_telegram", handoffFigure);
    return 0;
}
