#pragma once

#include "database/RecordsetModel.h"

#include <QTableView>

// The data grid: whole-row selection, read-only, centred titles.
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

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void FitColumns();

    TRecordsetModel* FModel;
    QList<int> FWidths; // as asked for, before fitting
    bool FAutoFit = false;
};
