#include "TrayIcon.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QSystemTrayIcon>

namespace {

constexpr int MaxHintLength = 63;

// A small server box with a round state light: green with a triangle (started), red with a square
// (stopped).
QPixmap DrawIcon(int size, bool started)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 32.0, size / 32.0);

    p.setPen(QPen(QColor(60, 60, 70), 1.5));
    p.setBrush(QColor(200, 204, 214));
    p.drawRoundedRect(QRectF(4, 2, 17, 26), 2, 2);
    p.setPen(QPen(QColor(90, 95, 110), 1.5));
    for (int y : {8, 12, 16})
        p.drawLine(QPointF(7.5, y), QPointF(17.5, y));

    const QRectF light(14, 14, 17, 17);
    p.setPen(QPen(QColor(255, 255, 255), 1.5));
    p.setBrush(started ? QColor(0, 150, 40) : QColor(215, 30, 30));
    p.drawEllipse(light);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    if (started) {
        QPainterPath triangle;
        triangle.moveTo(20, 18);
        triangle.lineTo(27, 22.5);
        triangle.lineTo(20, 27);
        triangle.closeSubpath();
        p.drawPath(triangle);
    } else {
        p.drawRect(QRectF(19, 19, 7, 7));
    }
    return pixmap;
}

} // namespace

TTrayIcon::TTrayIcon(QObject* parent) : QObject(parent), FTray(new QSystemTrayIcon(this))
{
    connect(FTray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            emit Click();
    });
}

bool TTrayIcon::Available()
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

QIcon TTrayIcon::ImageListIcon(int index)
{
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64})
        icon.addPixmap(DrawIcon(size, index == 0));
    return icon;
}

void TTrayIcon::SetVisible(bool visible)
{
    // An icon shown without its picture is an empty spot in the tray (and a warning): it gets the
    // stopped state's picture until the state is known.
    if (visible && FTray->icon().isNull())
        FTray->setIcon(ImageListIcon(FIconIndex == 0 ? 0 : 1));
    FTray->setVisible(visible);
}

void TTrayIcon::SetPopupMenu(QMenu* menu)
{
    FTray->setContextMenu(menu);
}

void TTrayIcon::SetIconIndex(int index)
{
    if (index == FIconIndex)
        return;
    FIconIndex = index;
    const QIcon icon = ImageListIcon(index);
    FTray->setIcon(icon);
    QApplication::setWindowIcon(icon);
}

void TTrayIcon::SetHint(const QString& hint)
{
    if (hint == FHint || hint.size() > MaxHintLength)
        return;
    FHint = hint;
    FTray->setToolTip(hint);
}
