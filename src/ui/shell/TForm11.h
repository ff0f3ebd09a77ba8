#pragma once
#include <QMainWindow>

namespace ravset {

// The main window "M-bus and wireless configuration and read utility".
class TForm11 : public QMainWindow {
    Q_OBJECT
public:
    explicit TForm11(QWidget *parent = nullptr);
};

} // namespace ravset
