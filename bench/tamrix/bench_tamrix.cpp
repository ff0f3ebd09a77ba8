// Figures of the Tamrix acquisition's pure part: cutting and reading radio frames from reads
// of the size a serial poll delivers, and filling the radio-meter table to its 128 rows.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>

#include "engine/tamrix/RadioTable.h"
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
        for (const QByteArray &f : cutter.feed(stream.mid(at, 500)))
            rows += tamrix::ParseRadioTelegram(f) ? 1 : 0;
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
    return table.DataRowCount() == RadioTable::MaxDataRows ? 0 : 1;
}
