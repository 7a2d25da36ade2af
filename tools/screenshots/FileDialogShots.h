#pragma once

#include <QString>
#include <functional>

class QWidget;

// Renders the backup's save dialog and the restore's open dialog over a folder of backup files, once their
// listing is read; save gets each dialog and its file name.
void SaveFileDialogs(const std::function<void(QWidget*, const QString&)>& save);
