#pragma once

#include <QIcon>
#include <QObject>

class QMenu;
class QSystemTrayIcon;

// The icon in the notification area: one of two pictures (0 started, 1 stopped), a hint, a menu on the
// right button, and a click that brings the program back. Where the desktop has no notification area
// it keeps its state and shows nothing.
class TTrayIcon : public QObject
{
    Q_OBJECT
public:
    explicit TTrayIcon(QObject* parent = nullptr);

    static bool Available();
    // The two pictures of the image list, drawn here.
    static QIcon ImageListIcon(int index);

    void SetVisible(bool visible);
    void SetPopupMenu(QMenu* menu);

    int IconIndex() const { return FIconIndex; }
    // The application's own icon follows the icon shown.
    void SetIconIndex(int index);

    QString Hint() const { return FHint; }
    // A text equal to the current hint, or of 64 characters or more, is ignored.
    void SetHint(const QString& hint);

signals:
    void Click();

private:
    QSystemTrayIcon* FTray;
    int FIconIndex = -1;
    QString FHint;
};
