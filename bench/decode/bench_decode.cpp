// Time to decode one heat-meter answer of about 100 bytes to its record texts.
// Prints "decode_us_per_telegram: <microseconds>", the best of several averaged batches.
#include "protocol/decode/Telegram.h"
#include "protocol/link/Frames.h"

#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>

using namespace ravset;

namespace {

QByteArray HeatMeterAnswer()
{
    const QByteArray header = QByteArray::fromHex("78563412B40915042A000000");
    const QByteArray records = QByteArray::fromHex(
        "0C0678563412"       // energy, 8-digit BCD, kWh
        "0C1456341200"       // volume, 8-digit BCD, 10 l
        "0B2D501500"         // power, 6-digit BCD
        "0B3B201100"         // flow
        "0A5A5006"           // flow temperature
        "0A5E2004"           // return temperature
        "0B61301500"         // temperature difference
        "046D05088F2C"       // date and time
        "4C0612345600"       // stored energy
        "426C8F2C"           // its date
        "8C1006345612"       // tariff 1 energy
        "02FD170000"         // error flags
        "0C7800000056"       // fabrication number
        "0422D2040000"       // on time
        "05060000803F"       // a real
        "0D03414243"         // text
        "2F2F"
        "1F010203");          // manufacturer block, more records
    return BuildLongFrame(mbus::RSP_UD, 5, mbus::CI_RspUdVariable, header + records);
}

} // namespace

int main()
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
    std::printf("decode_us_per_telegram: %.2f\n", best);
    std::fflush(stdout);
    std::fprintf(stderr, "(%lld-byte telegram, %zu records decoded)\n", static_cast<long long>(frame.size()),
                 sink / (batch * 7 + batch / 4));
    return 0;
}
