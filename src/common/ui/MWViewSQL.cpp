#include "MWViewSQL.h"

#include "Fonts.h"

#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QVBoxLayout>

TMWViewSQLForm::TMWViewSQLForm(QWidget* parent) : QDialog(parent)
{
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                   Qt::WindowCloseButtonHint);
    resize(760, 564);

    Memo1 = new QPlainTextEdit(this);
    Memo1->setReadOnly(true);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->installEventFilter(this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Memo1);
}

void TMWViewSQLForm::Setup(const QString& text, const QString& caption, int fontSize)
{
    setWindowTitle(caption);
    QFont font = SongTiFont(12);
    font.setPointSize(fontSize > 0 ? fontSize : 9);
    Memo1->setFont(font);
    Memo1->setPlainText(text);
}

bool TMWViewSQLForm::eventFilter(QObject* watched, QEvent* event)
{
    // Memo1KeyDown: Ctrl+A selects the whole text.
    if (watched == Memo1 && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->modifiers() & Qt::ControlModifier) && key->key() == Qt::Key_A) {
            Memo1->selectAll();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}
