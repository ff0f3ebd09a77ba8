#include "ui/accounts/AccountEdits.h"

#include <QComboBox>
#include <QLineEdit>
#include <QProxyStyle>
#include <QValidator>

#include "protocol/accounts/AccountFile.h"

namespace ravset {

namespace {

class StarMask : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        if (hint == SH_LineEdit_PasswordCharacter)
            return '*';
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

class Latin1Validator : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString &input, int &) const override
    {
        if (!accounts::IsLatin1(input))
            return Invalid;
        for (QChar c : input)
            if (c.category() == QChar::Other_Control)
                return Invalid;
        return Acceptable;
    }
};

} // namespace

void MakePasswordEdit(QLineEdit *edit, int maxLength)
{
    auto *style = new StarMask;
    style->setParent(edit);
    edit->setStyle(style);
    edit->setEchoMode(QLineEdit::Password);
    edit->setMaxLength(maxLength);
}

void AcceptLatin1Only(QLineEdit *edit)
{
    edit->setValidator(new Latin1Validator(edit));
}

void AcceptLatin1Only(QComboBox *combo)
{
    combo->setValidator(new Latin1Validator(combo));
}

} // namespace ravset
