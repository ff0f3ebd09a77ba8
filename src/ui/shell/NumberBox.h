#pragma once
#include <QSpinBox>

namespace ravset {

// An up-down number control that keeps what was typed. Its arrows (and the wheel and the
// page keys) stay inside the designed range, but a typed number outside it stays as it was
// typed, up to MaxDigits digits, so that the command it leads to refuses it with that
// command's own message. A plain spin box would swallow the key that takes the number out of
// its range: 255 typed into 0..250 would become 25, a valid address nobody asked for.
class NumberBox : public QSpinBox {
    Q_OBJECT
public:
    static constexpr int MaxDigits = 9;

    NumberBox(int designedMinimum, int designedMaximum, QWidget *parent = nullptr);

    int designedMinimum() const { return m_minimum; }
    int designedMaximum() const { return m_maximum; }
    // Whether the number shown lies in the designed range.
    bool inDesignedRange() const { return value() >= m_minimum && value() <= m_maximum; }

    void stepBy(int steps) override;
    QValidator::State validate(QString &text, int &pos) const override;

protected:
    StepEnabled stepEnabled() const override;

private:
    int m_minimum;
    int m_maximum;
};

} // namespace ravset
