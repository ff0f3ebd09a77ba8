#include "protocol/decode/DecodeOptions.h"

#include <QLocale>

namespace ravset {

QString DecodeOptions::SystemDecimalSeparator()
{
    return QLocale::system().decimalPoint();
}

} // namespace ravset
