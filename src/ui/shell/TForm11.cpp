#include "ui/shell/TForm11.h"

namespace ravset {

TForm11::TForm11(QWidget *parent) : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("M-bus and wireless configuration and read utility"));
}

} // namespace ravset
