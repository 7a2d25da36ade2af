#include "BaseDataCopy.h"

#include "ScriptLibrary.h"
#include "database/DBFun.h"
#include "sqlserver/Connection.h"

const QList<TBaseDataTable>& BaseDataTables()
{
    static const QList<TBaseDataTable> tables = {
        {QStringLiteral("T_Account"),
         QStringLiteral("资金账户"),
         {QStringLiteral("update T_Account set AccInitBala=0"),
          QStringLiteral("update T_Account set AccBala=0")}},
        {QStringLiteral("T_Area"), QStringLiteral("地区"), {}},
        {QStringLiteral("T_Bank"), QStringLiteral("银行"), {}},
        {QStringLiteral("T_Brand"), QStringLiteral("品牌"), {}},
        {QStringLiteral("T_BriefType"), QStringLiteral("摘要类别"), {}},
        {QStringLiteral("T_Brief"), QStringLiteral("常用摘要"), {}},
        {QStringLiteral("T_Dept"), QStringLiteral("部门"), {}},
        {QStringLiteral("T_DictType"), QStringLiteral("字典类别"), {}},
        {QStringLiteral("T_Dict"), QStringLiteral("数据字典"), {}},
        {QStringLiteral("T_EmpTp"), QStringLiteral("职员类别"), {}},
        {QStringLiteral("T_IOType"), QStringLiteral("出入库类别"), {}},
        {QStringLiteral("T_ItemType"), QStringLiteral("收支项目类别"), {}},
        {QStringLiteral("T_Item"), QStringLiteral("收支项目"), {}},
        {QStringLiteral("T_Object"), QStringLiteral("核算对象"), {}},
        {QStringLiteral("T_Operator"), QStringLiteral("操作员"), {}},
        {QStringLiteral("T_OpPriv"), QStringLiteral("操作员权限"), {}},
        {QStringLiteral("T_Settle"), QStringLiteral("结算方式"), {}},
        {QStringLiteral("T_Store"), QStringLiteral("仓库"), {}},
        {QStringLiteral("T_Emp"), QStringLiteral("职员"), {}},
        {QStringLiteral("T_TraderTp"), QStringLiteral("往来单位类别"), {}},
        {QStringLiteral("T_Trader"),
         QStringLiteral("往来单位"),
         {QStringLiteral("update T_Trader set TradBala=0,PreBala=0 where (TradBala<>0) or (PreBala<>0)")}},
        {QStringLiteral("T_GoodsType"), QStringLiteral("商品类别"), {}},
        {QStringLiteral("T_GoodsSubGp"), QStringLiteral("存货类别"), {}},
        {QStringLiteral("T_Goods"),
         QStringLiteral("商品"),
         {QStringLiteral("update T_Goods set GdInitPrc=0")}},
        {QStringLiteral("T_GoodsGrp"), QStringLiteral("组合商品"), {}},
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

bool CopyCommonColumns(sqlserver::Connection& db, const QString& sourceDatabase, const QString& table,
                       QString& error)
{
    QStringList columns;
    if (!CommonColumns(db, sourceDatabase, table, columns, error))
        return false;
    if (columns.isEmpty())
        return true;
    const QString copy = LibrarySection(QStringLiteral("--CopyTable_A"), QStringLiteral("--CopyTable_B"),
                                        {{QStringLiteral("DBName"), sourceDatabase},
                                         {QStringLiteral("TableName"), table},
                                         {QStringLiteral("FieldList"), columns.join(u',')}});
    return RunInOneTransaction(db, {QStringLiteral("delete from ") + table, StripComments(copy)}, error);
}
