#include "ui/shell/NumberBox.h"

#include <QLineEdit>
#include <algorithm>

#include "ui/shell/KeyFilter.h"

namespace ravset {

NumberBox::NumberBox(int designedMinimum, int designedMaximum, QWidget *parent)
    : QSpinBox(parent), m_minimum(designedMinimum), m_maximum(designedMaximum)
{
    // The box itself holds any number of MaxDigits digits; the designed range is the arrows'.
    setRange(0, 999'999'999);
    setValue(designedMinimum);
    KeyFilter::install(this, KeyFilter::digits());
}

void NumberBox::stepBy(int steps)
{
    // From a typed number outside the range the first step lands on the range's nearer end.
    const int from = std::clamp(value(), m_minimum, m_maximum);
    const int to = value() < m_minimum || value() > m_maximum ? from
                                                              : std::clamp(from + steps * singleStep(), m_minimum, m_maximum);
    setValue(to);
    selectAll();
}

QAbstractSpinBox::StepEnabled NumberBox::stepEnabled() const
{
    StepEnabled enabled = StepNone;
    if (isReadOnly())
        return enabled;
    if (value() < m_maximum)
        enabled |= StepUpEnabled;
    if (value() > m_minimum)
        enabled |= StepDownEnabled;
    return enabled;
}

QValidator::State NumberBox::validate(QString &text, int &pos) const
{
    Q_UNUSED(pos);
    if (text.isEmpty())
        return QValidator::Intermediate;
    if (text.size() > MaxDigits)
        return QValidator::Invalid;
    for (const QChar c : text)
        if (c < u'0' || c > u'9')
            return QValidator::Invalid;
    return QValidator::Acceptable;
}

} // namespace ravset
