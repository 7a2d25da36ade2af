#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;

// The change-port dialog: accepts a whole number from 1 to 65535.
class TSrvNewPortForm : public QDialog
{
    Q_OBJECT
public:
    explicit TSrvNewPortForm(QWidget* parent = nullptr);

    // The port accepted by OK.
    int Port() const { return FPort; }

    QLineEdit* EditNewPort;
    QPushButton* btnOk;
    QPushButton* btnCancel;

    void btnOkClick();

private:
    int FPort = 0;
};
