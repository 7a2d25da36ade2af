#pragma once

#include <QWidget>

class QFrame;
class QLabel;
class QProgressBar;
class TBusyAnimation;

// The borderless please-wait window shown during long database work. It holds the hourglass cursor
// for as long as it exists.
class TSysWaitingForm : public QWidget
{
    Q_OBJECT
public:
    explicit TSysWaitingForm(QWidget* parent = nullptr);
    ~TSysWaitingForm() override;

    // Sets the joined text and the width its length asks for, shows the window and paints it at once.
    void ShowText(const QString& text);
    // Shows the share of the work done under the text, 0 to 100.
    void ShowProgress(int percent);

    QFrame* Panel1;
    QFrame* Panel2;
    TBusyAnimation* Animate1;
    QLabel* Label2;
    QProgressBar* ProgressBar; // hidden until progress is known
};

// A small turning wheel in place of the system's search animation.
class TBusyAnimation : public QWidget
{
    Q_OBJECT
public:
    explicit TBusyAnimation(QWidget* parent = nullptr);
    void Start();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int FFrame = 0;
};
