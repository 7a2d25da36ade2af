#include "SysWaiting.h"

#include "Fonts.h"
#include "common/WaitingWidth.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QScreen>
#include <QTimer>

namespace {
constexpr int FrameCount = 8;
constexpr int WindowHeight = 63;
} // namespace

TSysWaitingForm::TSysWaitingForm(QWidget* parent) : QWidget(parent)
{
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    // It has no title bar, but the desktop still names it (window lists, switchers): the program's title.
    setWindowTitle(QGuiApplication::applicationDisplayName());
    resize(312, WindowHeight);

    Panel1 = new QFrame(this);
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Panel1->setLineWidth(1);

    Panel2 = new QFrame(Panel1);
    Panel2->setGeometry(0, 0, 56, WindowHeight);
    Animate1 = new TBusyAnimation(Panel2);
    Animate1->setGeometry(0, 0, 56, WindowHeight);

    Label2 = new QLabel(Panel1);
    Label2->setFont(SongTiFont(12, true));
    Label2->setAlignment(Qt::AlignCenter);
    Label2->setStyleSheet(QStringLiteral("color: black"));

    ProgressBar = new QProgressBar(Panel1);
    ProgressBar->setRange(0, 100);
    ProgressBar->setTextVisible(true);
    ProgressBar->setFont(SongTiFont(9));
    ProgressBar->hide();

    QApplication::setOverrideCursor(Qt::WaitCursor);
}

TSysWaitingForm::~TSysWaitingForm()
{
    QApplication::restoreOverrideCursor();
}

void TSysWaitingForm::ShowText(const QString& text)
{
    const int width = WaitingWidth(text);
    resize(width, WindowHeight);
    Panel1->setGeometry(0, 0, width, WindowHeight);
    Label2->setGeometry(71, 23, width - 71 - 8, 18);
    Label2->setText(text);
    ProgressBar->setGeometry(71, 44, width - 71 - 8, 13);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    show();
    Animate1->Start();
    repaint();
    QCoreApplication::processEvents();
}

void TSysWaitingForm::ShowProgress(int percent)
{
    ProgressBar->setValue(std::clamp(percent, 0, 100));
    ProgressBar->show();
    Label2->move(Label2->x(), 14);
    repaint();
}

TBusyAnimation::TBusyAnimation(QWidget* parent) : QWidget(parent) {}

void TBusyAnimation::Start()
{
    if (findChild<QTimer*>())
        return;
    auto* timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, [this] {
        FFrame = (FFrame + 1) % FrameCount;
        update();
    });
    timer->start(120);
}

void TBusyAnimation::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = QRectF(rect()).center();
    for (int i = 0; i < FrameCount; ++i) {
        // The dot of the current frame is darkest; the others fade behind it.
        const int age = (FFrame - i + FrameCount) % FrameCount;
        painter.setBrush(QColor(0, 70, 160, 255 - age * 28));
        painter.setPen(Qt::NoPen);
        painter.save();
        painter.translate(centre);
        painter.rotate(i * 360.0 / FrameCount);
        painter.drawEllipse(QPointF(0, -14), 3.5, 3.5);
        painter.restore();
    }
}
