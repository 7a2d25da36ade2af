#pragma once

#include "database/RecordsetModel.h"

#include <QTableView>

// The data grid: whole-row selection, read-only, centred titles. A text wider than its column is cut in
// the middle, and shown whole as the cell's tool tip.
class TDBGrid : public QTableView
{
    Q_OBJECT
public:
    explicit TDBGrid(QWidget* parent = nullptr);

    TRecordsetModel* Model() const { return FModel; }
    // Appends a column showing a field, with its title and width; the title is never a button here.
    void AddGridColumn(const QString& field, const QString& title, int width, bool titleButton = false);
    void ClearColumns();
    // Shows a model kept elsewhere (with its own columns), the columns at these design widths.
    void SetRecordsetModel(TRecordsetModel* model, const QList<int>& widths);
    // Column widths keep their proportions and fill the grid's width.
    void SetAutoFitColWidths(bool fit);
    // The whole text of a cell whose column is too narrow for it; empty text when it shows whole.
    QString CutText(const QModelIndex& index) const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    void FitColumns();

    TRecordsetModel* FModel;
    QList<int> FWidths; // as asked for, before fitting
    bool FAutoFit = false;
};
