#pragma once
#include <QByteArray>
#include <QString>
#include <cstdint>

namespace ravset {

// The meaning a VIF gives to a data record: unit text, quantity text and the factor the raw
// integer, BCD or real value is multiplied by. For the extension tables the unit holds the
// row's description ("Access Number"); for the time rows it holds the quantity's name
// ("On Time") and the quantity holds the time unit ("seconds").
struct VifInfo {
    QString unit = QStringLiteral("Not supported");
    QString quantity;
    double scale = 1.0;
    // Plain-text VIFs (7Ch, FCh) with a non-zero length: the text length L. The record walk
    // skips L + 1 bytes after the VIF chain before the data field.
    int textLength = 0;
};

// Lookup of the VIF at index v of the frame (defaults when v lies outside it). Only the VIF
// and, after FDh and FBh, the first VIFE are interpreted. The plain text of 7Ch/FCh comes
// last character first and is given in reading order. Bytes beyond the frame are never
// read: a plain text cut off by the end of the frame keeps the characters that are there,
// and a missing first VIFE counts as 00h.
VifInfo LookupVif(const QByteArray &frame, qsizetype v);

// The extension table after VIF FDh; e is the VIFE with bit 7 cleared. Scale is always 1.
QString LookupVifeFD(std::uint8_t e);

// The extension table after VIF FBh; e is the VIFE with bit 7 cleared.
struct VifeFBInfo {
    QString unit;
    double scale = 1.0;
};
VifeFBInfo LookupVifeFB(std::uint8_t e);

} // namespace ravset
