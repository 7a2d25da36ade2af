#include "MWInput.h"

#include "Fonts.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

TMWInputForm::TMWInputForm(QWidget* parent) : QDialog(parent)
{
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(390, 130);
    setFont(SongTiFont(12));

    LabelTip = new QLabel(this);
    LabelTip->move(52, 22);
    LabelTip->resize(296, 16);

    EditInput = new QLineEdit(this);
    EditInput->setGeometry(52, 48, 296, 20);
    connect(EditInput, &QLineEdit::textChanged, this, &TMWInputForm::EditInputChange);

    btnOk = new QPushButton(QStringLiteral("确定(&O)"), this);
    btnOk->setGeometry(162, 93, 81, 24);
    btnOk->setDefault(true);
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);

    btnCancel = new QPushButton(QStringLiteral("取消(&C)"), this);
    btnCancel->setGeometry(258, 92, 81, 24);
    btnCancel->setAutoDefault(false);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    setTabOrder(EditInput, btnOk);
    setTabOrder(btnOk, btnCancel);
}

void TMWInputForm::SetupText(const QString& caption, const QString& prompt, const QString& initial,
                             int maxLength)
{
    setWindowTitle(caption);
    LabelTip->setText(prompt);
    EditInput->setEchoMode(QLineEdit::Normal);
    EditInput->setStyleSheet(QString());
    EditInput->setMaxLength(maxLength > 0 ? maxLength : 32767);
    EditInput->setText(initial);
    btnOk->setEnabled(!initial.isEmpty());
}

void TMWInputForm::SetupPassword(const QString& caption, const QString& prompt)
{
    setWindowTitle(caption);
    LabelTip->setText(prompt);
    EditInput->setEchoMode(QLineEdit::Password);
    // Each character shows as an asterisk, whatever the style's own mask character.
    EditInput->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));
    EditInput->setMaxLength(128);
    EditInput->clear();
    btnOk->setEnabled(true);
}

QString TMWInputForm::Text() const
{
    return EditInput->text();
}

void TMWInputForm::EditInputChange()
{
    btnOk->setEnabled(!EditInput->text().isEmpty());
}

void TMWInputForm::keyPressEvent(QKeyEvent* event)
{
    // Escape is not bound to Cancel here: only the button and the close box cancel.
    if (event->key() == Qt::Key_Escape) {
        event->ignore();
        return;
    }
    QDialog::keyPressEvent(event);
}
