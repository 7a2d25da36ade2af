#pragma once

#include <QString>
#include <functional>

class QWidget;

// Renders the four pages of the new account-set wizard, filled in as a person would, over a catalogue of
// a temporary instance; save gets each window and its file name.
void SaveWizardWindows(const std::function<void(QWidget*, const QString&)>& save);
