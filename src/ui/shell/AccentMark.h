#pragma once
#include <QLabel>

namespace ravset {

// A transparent label holding a single grave accent that sits over the last letter of
// `base`: the Italian captions are written without accented letters ("Velocita") and get
// their accent from this mark. It follows the base label's text, font and size; show it
// for the Italian texts and hide it for the English ones.
class AccentMark : public QLabel {
    Q_OBJECT
public:
    explicit AccentMark(QLabel *base);

    // Moves the mark over the base label's last character (done on every change of the
    // base's size or font; call it after changing the base's text).
    void follow();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QLabel *m_base;
};

} // namespace ravset
