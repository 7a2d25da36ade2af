#pragma once

#include <QString>
#include <functional>

class QWidget;

// Renders the account manager, the recycle bin and the attach dialog over a few sets of a temporary
// instance, and the please-wait window with a percentage; save gets each window and its file name.
void SaveAccountWindows(const std::function<void(QWidget*, const QString&)>& save);
