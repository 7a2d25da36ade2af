#include "BaseDataCopy.h"

#include "ScriptLibrary.h"
#include "database/DBFun.h"
#include "sqlserver/Connection.h"

const QList<TBaseDataTable>& BaseDataTables()
{
    static const QList<TBaseDataTable> tables = {
        {QStringLiteral("T_Account"),
         {QStringLiteral("update T_Account set AccInitBala=0"),
          QStringLiteral("update T_Account set AccBala=0")}},
        {QStringLiteral("T_Area"), {}},
        {QStringLiteral("T_Bank"), {}},
        {QStringLiteral("T_Brand"), {}},
        {QStringLiteral("T_BriefType"), {}},
        {QStringLiteral("T_Brief"), {}},
        {QStringLiteral("T_Dept"), {}},
        {QStringLiteral("T_DictType"), {}},
        {QStringLiteral("T_Dict"), {}},
        {QStringLiteral("T_EmpTp"), {}},
        {QStringLiteral("T_IOType"), {}},
        {QStringLiteral("T_ItemType"), {}},
        {QStringLiteral("T_Item"), {}},
        {QStringLiteral("T_Object"), {}},
        {QStringLiteral("T_Operator"), {}},
        {QStringLiteral("T_OpPriv"), {}},
        {QStringLiteral("T_Settle"), {}},
        {QStringLiteral("T_Store"), {}},
        {QStringLiteral("T_Emp"), {}},
        {QStringLiteral("T_TraderTp"), {}},
        {QStringLiteral("T_Trader"),
         {QStringLiteral("update T_Trader set TradBala=0,PreBala=0 where (TradBala<>0) or (PreBala<>0)")}},
        {QStringLiteral("T_GoodsType"), {}},
        {QStringLiteral("T_GoodsSubGp"), {}},
        {QStringLiteral("T_Goods"), {QStringLiteral("update T_Goods set GdInitPrc=0")}},
        {QStringLiteral("T_GoodsGrp"), {}},
    };
    return tables;
}

bool CommonColumns(sqlserver::Connection& db, const QString& sourceDatabase, const QString& table,
                   QStringList& columns, QString& error)
{
    const QString sql =
        LibrarySection(QStringLiteral("--Columns_A"), QStringLiteral("--Columns_B"),
                       {{QStringLiteral("DBName"), sourceDatabase}, {QStringLiteral("TableName"), table}});
    sqlserver::Recordset rows;
    if (!db.isOpen() || !db.openQuery(sql.toStdString(), rows)) {
        error = LastError(db);
        return false;
    }
    columns.clear();
    for (rows.first(); !rows.eof(); rows.next())
        columns.append(QString::fromStdString(rows.field("Name").toString()));
    return true;
}

bool CopyStatements(sqlserver::Connection& db, const QString& sourceDatabase, const TBaseDataTable& table,
                    QStringList& statements, QString& error)
{
    QStringList columns;
    if (!CommonColumns(db, sourceDatabase, table.Name, columns, error))
        return false;
    if (!columns.isEmpty()) {
        statements.append(QStringLiteral("delete from ") + table.Name);
        statements.append(LibrarySection(QStringLiteral("--CopyTable_A"), QStringLiteral("--CopyTable_B"),
                                         {{QStringLiteral("DBName"), sourceDatabase},
                                          {QStringLiteral("TableName"), table.Name},
                                          {QStringLiteral("FieldList"), columns.join(u',')}}));
    }
    statements += table.After;
    return true;
}

bool CopyCommonColumns(sqlserver::Connection& db, const QString& sourceDatabase, const TBaseDataTable& table,
                       QString& error)
{
    QStringList statements;
    return CopyStatements(db, sourceDatabase, table, statements, error) &&
           (statements.isEmpty() || RunInOneTransaction(db, statements, error));
}

bool CopyBaseData(sqlserver::Connection& db, const QString& sourceDatabase, QString& error)
{
    QStringList statements;
    for (const TBaseDataTable& table : BaseDataTables())
        if (!CopyStatements(db, sourceDatabase, table, statements, error))
            return false;
    return RunInOneTransaction(db, statements, error);
}
