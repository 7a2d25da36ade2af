#pragma once

#include <QDialog>

class QPlainTextEdit;

// A read-only viewer for a long text, such as a generated script.
class TMWViewSQLForm : public QDialog
{
    Q_OBJECT
public:
    explicit TMWViewSQLForm(QWidget* parent = nullptr);

    void Setup(const QString& text, const QString& caption, int fontSize);

    QPlainTextEdit* Memo1;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
