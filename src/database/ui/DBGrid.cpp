#include "DBGrid.h"

#include <QHeaderView>
#include <QHelpEvent>
#include <QToolTip>
#include <numeric>

TDBGrid::TDBGrid(QWidget* parent) : QTableView(parent), FModel(new TRecordsetModel(this))
{
    setModel(FModel);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    verticalHeader()->setDefaultSectionSize(20);
    verticalHeader()->setFixedWidth(12);
    horizontalHeader()->setSectionsClickable(false);
    horizontalHeader()->setHighlightSections(false);
    // The two ends of a name or an address tell more than its start alone.
    setTextElideMode(Qt::ElideMiddle);
    // A row is one line high: a wrapped text would show its first line only.
    setWordWrap(false);
}

QString TDBGrid::CutText(const QModelIndex& index) const
{
    const QString text = index.data(Qt::DisplayRole).toString();
    if (text.isEmpty())
        return {};
    // The room the item delegate leaves for text: the cell less the style's margins on either side.
    const int margin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
    const int room = columnWidth(index.column()) - 2 * margin;
    return fontMetrics().horizontalAdvance(text) > room ? text : QString();
}

bool TDBGrid::viewportEvent(QEvent* event)
{
    if (event->type() != QEvent::ToolTip)
        return QTableView::viewportEvent(event);
    const auto* help = static_cast<QHelpEvent*>(event);
    const QModelIndex index = indexAt(help->pos());
    const QString text = index.isValid() ? CutText(index) : QString();
    if (text.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(help->globalPos(), text, viewport(), visualRect(index));
    return true;
}

void TDBGrid::AddGridColumn(const QString& field, const QString& title, int width, bool titleButton)
{
    FModel->AddColumn(field, title);
    FWidths.append(width);
    horizontalHeader()->setSectionsClickable(titleButton);
    setColumnWidth(FModel->columnCount() - 1, width);
    FitColumns();
}

void TDBGrid::ClearColumns()
{
    FModel->ClearColumns();
    FWidths.clear();
}

void TDBGrid::SetRecordsetModel(TRecordsetModel* model, const QList<int>& widths)
{
    FModel = model;
    setModel(model);
    FWidths = widths;
    for (int column = 0; column < widths.size(); ++column)
        setColumnWidth(column, widths[column]);
    FitColumns();
}

void TDBGrid::SetAutoFitColWidths(bool fit)
{
    FAutoFit = fit;
    FitColumns();
}

void TDBGrid::resizeEvent(QResizeEvent* event)
{
    QTableView::resizeEvent(event);
    FitColumns();
}

void TDBGrid::FitColumns()
{
    const int asked = std::accumulate(FWidths.begin(), FWidths.end(), 0);
    const int available = viewport()->width();
    if (!FAutoFit || asked <= 0 || available <= 0)
        return;
    int used = 0;
    for (int i = 0; i < FWidths.size(); ++i) {
        // The last column takes what rounding left over.
        const int width = i + 1 == FWidths.size() ? available - used : FWidths[i] * available / asked;
        setColumnWidth(i, width);
        used += width;
    }
}
