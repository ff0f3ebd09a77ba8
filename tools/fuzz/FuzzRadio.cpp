// Fuzzes the radio telegram decoder with a known key (so the decryption paths are reached):
// the input is the telegram from its L field. Nothing may crash or read past the input, and
// a telegram said to be decoded must carry its link layer and no reason.
#include "protocol/radio/RadioDecoder.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace ravset;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const radio::RadioKeyring keys = [] {
        radio::RadioKeyring k;
        k.addForEveryMeter(*radio::ParseAesKey(u"0102030405060708090A0B0C0D0E0F11"), QStringLiteral("fuzz"));
        return k;
    }();
    DecodeOptions options;
    options.decimalSeparator = QStringLiteral(".");
    options.fullRead = size > 0 && (data[0] & 1);
    const radio::RadioTelegram t =
        radio::DecodeRadioTelegram(QByteArrayView(reinterpret_cast<const char *>(data), qsizetype(size)), keys, options);
    if (t.decoded() && (!t.linkRead || !t.error.isEmpty()))
        std::abort();
    return 0;
}
