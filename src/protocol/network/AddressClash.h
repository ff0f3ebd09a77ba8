#pragma once
#include <QList>
#include <QString>
#include <QVector>

namespace ravset {

// A meter that holds a primary address: a row of the meter table (its ID and the text of its
// address column), or a device outside the table (row 0, such as the Ravelin receiver
// itself), shown by its name.
struct AddressHolder {
    int row = 0;
    QString id;
    QString address;
    QString name;
};

// An address a command is about to give that another meter already holds.
struct AddressClash {
    int row = 0;        // the row that gets the address
    QString id;         // its meter
    int address = 0;
    AddressHolder holder;
};

// For each planned (row, address) of `planned`, the first holder of that address that is not
// the same meter: neither the same row nor the same ID. An address text that is no decimal
// number holds nothing.
QList<AddressClash> FindAddressClashes(const QVector<AddressHolder> &holders, const QVector<AddressHolder> &planned);

// One line per clash, at most `listed` of them, then "... and N more":
// "address 3 (row 2, meter 40100002) is taken by meter 21400003 (row 3)".
QString AddressClashLines(const QList<AddressClash> &clashes, int listed = 6);

} // namespace ravset
