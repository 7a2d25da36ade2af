#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

// The one-line text input and the masked password input.
class TMWInputForm : public QDialog
{
    Q_OBJECT
public:
    explicit TMWInputForm(QWidget* parent = nullptr);

    // OK starts enabled exactly when the initial text is not empty; maxLength 0 means no limit.
    void SetupText(const QString& caption, const QString& prompt, const QString& initial, int maxLength);
    // Masked, at most 128 characters, starts empty with OK enabled so that an empty password can be given.
    void SetupPassword(const QString& caption, const QString& prompt);

    QString Text() const;

    QLabel* LabelTip;
    QLineEdit* EditInput;
    QPushButton* btnOk;
    QPushButton* btnCancel;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void EditInputChange();
};
