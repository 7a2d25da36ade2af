#pragma once

#include "common/Dialogs.h"

#include <QFileDialog>
#include <memory>

// The open and save dialogs of the program: Qt's own dialog (so its texts follow the program's language),
// starting in the options' folder with their filter, default extension and proposed name, and wide
// enough that the detail view's size, type and date columns show whole.
std::unique_ptr<QFileDialog> NewFileDialog(const TFileDialogOptions& options, QFileDialog::AcceptMode mode,
                                           QWidget* parent = nullptr);

// "description|pattern|..." as Qt writes filters: one "description (pattern)" a line.
QStringList QtFileFilters(const QString& filter);
