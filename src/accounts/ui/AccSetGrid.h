#pragma once

#include <QList>

class TAccSetList;
class TDBGrid;
class QWidget;

// A grid showing a list of account sets, its selected row following the list's cursor both ways, with
// the column widths of the design.
TDBGrid* NewAccSetGrid(TAccSetList& list, const QList<int>& widths, QWidget* parent);
