#!/usr/bin/env python3
# -*- coding: utf-8 -*-
"""Writes the reference data of the template database besides the charts:

  data/RUVIRPack/privileges.sql   T_PrivGrp, T_Priv
  data/RUVIRPack/billtypes.sql    T_BillType, T_BillTypeS
  data/RUVIRPack/billforms.sql    MW_BillForm, MW_BillFormS
  data/RUVIRPack/dictionary.sql   T_DictType, T_Dict
  data/RUVIRPack/templates.sql    T_TempFile

The sample account set runs the same five scripts (build-order.txt): a new set
holds these rows just as the template does.
Run: python3 data/tools/make_refdata.py.  Edit here, never the written files.
"""
import os

DATA = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
PACK = os.path.join(DATA, "RUVIRPack")


def lit(v):
    if v is None:
        return "null"
    if isinstance(v, int):
        return str(v)
    s = v.replace("'", "''")
    if all(ord(c) < 128 for c in s):
        return "'" + s + "'"
    return "N'" + s + "'"


class SqlFile:
    def __init__(self, name, header):
        self.path = os.path.join(PACK, name)
        self.lines = ["-- " + h for h in header + [SHARED]]
        self.counts = {}

    def comment(self, text):
        self.lines.append("")
        self.lines.append("-- " + text)

    def add(self, table, cols, vals):
        assert len(cols) == len(vals), (table, cols, vals)
        self.counts[table] = self.counts.get(table, 0) + 1
        self.lines.append("insert into %s (%s) values (%s)" % (
            table, ", ".join(cols), ", ".join(lit(v) for v in vals)))

    def write(self):
        with open(self.path, "w", encoding="utf-8", newline="\n") as f:
            f.write("\n".join(self.lines) + "\n")
        print(os.path.basename(self.path), self.counts)


GEN = "Written by data/tools/make_refdata.py; edit there."
SHARED = "Run in the template and in the sample set RUVIR_Sample (see data/build-order.txt)."

# ------------------------------------------------------------------ privileges
# Privilege masks: 1 browse, 2 add, 4 edit, 8 delete, 16 audit, 32 print, 64 export.
BROWSE, ADD, EDIT, DELETE, AUDIT, PRINT, EXPORT = 1, 2, 4, 8, 16, 32, 64
FULL = BROWSE | ADD | EDIT | DELETE | PRINT | EXPORT
BILL = FULL | AUDIT
VIEW = BROWSE | PRINT | EXPORT

PRIV_GROUPS = [
    ("01", "基础资料", [
        ("Dept", "部门", FULL), ("Emp", "职员", FULL), ("Trader", "往来单位", FULL),
        ("Goods", "商品", FULL), ("GoodsType", "商品类别", FULL), ("Store", "仓库", FULL),
        ("Account", "资金账户", FULL), ("Area", "地区", FULL), ("Settle", "结算方式", FULL),
        ("Item", "收支项目", FULL), ("Dict", "数据字典", FULL)]),
    ("02", "采购管理", [
        ("PurOrder", "采购订单", BILL), ("PurIn", "采购入库单", BILL), ("PurBack", "采购退货单", BILL),
        ("PurQuery", "采购查询", VIEW), ("PurPrice", "查看进价", BROWSE)]),
    ("03", "销售管理", [
        ("SaleOrder", "销售订单", BILL), ("SaleOut", "销售出库单", BILL), ("SaleBack", "销售退货单", BILL),
        ("SaleQuery", "销售查询", VIEW), ("SaleProfit", "销售毛利", VIEW)]),
    ("04", "库存管理", [
        ("StockMove", "调拨单", BILL), ("StockCheck", "盘点单", BILL), ("StockLoss", "报损单", BILL),
        ("OtherIn", "其他入库单", BILL), ("OtherOut", "其他出库单", BILL), ("Assembly", "组装拆卸单", BILL),
        ("CostAdjust", "成本调整单", BILL), ("StockQuery", "库存查询", VIEW), ("StockInit", "期初库存", FULL)]),
    ("05", "资金管理", [
        ("Receipt", "收款单", BILL), ("Payment", "付款单", BILL), ("Expense", "费用单", BILL),
        ("OtherIncome", "其他收入单", BILL), ("FundTransfer", "资金调拨单", BILL),
        ("ArAp", "应收应付", VIEW), ("FundInit", "期初应收应付", FULL)]),
    ("06", "总账", [
        ("Subject", "会计科目", FULL), ("Voucher", "凭证录入", FULL), ("VouAudit", "凭证审核", AUDIT | BROWSE),
        ("VouPost", "凭证记账", BROWSE | EDIT), ("Ledger", "账簿查询", VIEW),
        ("CashJournal", "出纳日记账", FULL), ("SubInit", "期初余额", FULL), ("PeriodEnd", "期末结账", BROWSE | EDIT)]),
    ("07", "报表", [
        ("BSheet", "资产负债表", VIEW | EDIT), ("Profit", "利润表", VIEW | EDIT),
        ("CashFlow", "现金流量表", VIEW | EDIT), ("BizReport", "业务报表", VIEW)]),
    ("08", "系统管理", [
        ("Operator", "操作员", FULL), ("OpPriv", "操作员权限", BROWSE | EDIT), ("AccOption", "账套选项", BROWSE | EDIT),
        ("BillLayout", "单据格式", BROWSE | EDIT), ("PrintTemp", "打印模板", BROWSE | EDIT),
        ("DataClear", "数据清理", BROWSE | DELETE)]),
]


def privileges():
    f = SqlFile("privileges.sql", [
        "Privilege groups and privileges of the template. " + GEN,
        "Creation adds the rows whose KeyID a set lacks. PrivMask: the operations a privilege",
        "can grant, 1 browse, 2 add, 4 edit, 8 delete, 16 audit, 32 print, 64 export.",
        "ActionName names the client's action the privilege guards."])
    f.comment("groups")
    for g, (code, name, _privs) in enumerate(PRIV_GROUPS, start=1):
        f.add("T_PrivGrp", ["KeyID", "Code", "Name", "Remark", "ParentID"], [g, code, name, None, 0])
    f.comment("privileges")
    key = 0
    for g, (gcode, _gname, privs) in enumerate(PRIV_GROUPS, start=1):
        for n, (act, name, mask) in enumerate(privs, start=1):
            key += 1
            f.add("T_Priv", ["KeyID", "Code", "Name", "PrivGrpID", "ActionName", "PrivMask", "Remark", "UserNo"],
                  [key, "%s%02d" % (gcode, n), name, g, "act" + act, mask, None, 0])
    f.write()


# ------------------------------------------------------------------ bill types
# (code, name, prefix, class 1 purchase 2 sales 3 stock 4 funds 5 expenses,
#  stock 0 none 1 in 2 out 3 both, funds 0 none 1 receive 2 pay, form, layout kind)
BILL_TYPES = [
    ("01", "采购订单", "CD", 1, 0, 0, "TPurOrderForm", "order"),
    ("02", "采购入库单", "JH", 1, 1, 0, "TPurInForm", "goods"),
    ("03", "采购退货单", "JT", 1, 2, 0, "TPurBackForm", "goods"),
    ("04", "销售订单", "XD", 2, 0, 0, "TSaleOrderForm", "order"),
    ("05", "销售出库单", "XS", 2, 2, 0, "TSaleOutForm", "goods"),
    ("06", "销售退货单", "XT", 2, 1, 0, "TSaleBackForm", "goods"),
    ("07", "调拨单", "DB", 3, 3, 0, "TStockMoveForm", "move"),
    ("08", "盘点单", "PD", 3, 3, 0, "TStockCheckForm", "check"),
    ("09", "报损单", "BS", 3, 2, 0, "TStockLossForm", "stock"),
    ("10", "其他入库单", "QR", 3, 1, 0, "TOtherInForm", "stock"),
    ("11", "其他出库单", "QC", 3, 2, 0, "TOtherOutForm", "stock"),
    ("12", "组装拆卸单", "ZC", 3, 3, 0, "TAssemblyForm", "stock"),
    ("13", "成本调整单", "TJ", 3, 0, 0, "TCostAdjustForm", "stock"),
    ("14", "收款单", "SK", 4, 0, 1, "TReceiptForm", "fund"),
    ("15", "付款单", "FK", 4, 0, 2, "TPaymentForm", "fund"),
    ("16", "费用单", "FY", 5, 0, 2, "TExpenseForm", "expense"),
    ("17", "其他收入单", "QS", 5, 0, 1, "TOtherIncomeForm", "expense"),
    ("18", "资金调拨单", "ZJ", 4, 0, 0, "TFundTransferForm", "transfer"),
]
# bill -> bills it can be drawn from (by code)
BILL_SOURCES = [
    ("02", "01"), ("03", "02"), ("05", "04"), ("06", "05"), ("14", "05"), ("14", "04"),
    ("15", "02"), ("15", "01"), ("09", "08"), ("10", "08"), ("11", "08"),
]


def billtypes():
    f = SqlFile("billtypes.sql", [
        "Bill types of the template and the bills each can be drawn from. " + GEN,
        "BillClass 1 purchase, 2 sales, 3 stock, 4 funds, 5 income and expenses; StockTag 0 none,",
        "1 into stock, 2 out of stock, 3 both; FundTag 0 none, 1 money in, 2 money out.",
        "Prefix begins the bill numbers. Creation replaces a set's rows by these."])
    keyof = {}
    for n, (code, name, prefix, cls, stock, fund, _form, _lay) in enumerate(BILL_TYPES, start=1):
        keyof[code] = n
        f.add("T_BillType", ["KeyID", "Code", "Name", "Prefix", "BillClass", "StockTag", "FundTag", "BoUsed", "Remark"],
              [n, code, name, prefix, cls, stock, fund, 1, None])
    f.comment("bills drawn from other bills")
    seq = {}
    for n, (bill, src) in enumerate(BILL_SOURCES, start=1):
        seq[bill] = seq.get(bill, 0) + 1
        f.add("T_BillTypeS", ["KeyID", "BillTypeID", "SrcBillTypeID", "SequNo", "Remark"],
              [n, keyof[bill], keyof[src], seq[bill], None])
    f.write()


# ------------------------------------------------------------------ bill layouts
# CtrlPos 0 head, 1 grid, 2 foot.  CtrlType 0 edit, 1 date, 2 lookup, 3 number, 4 memo.
# CtrlState 0 editable, 1 read-only.  FieldType 0 text, 1 integer, 2 quantity/number,
# 3 date, 4 money.
def h(field, title, ctype=0, ftype=0, must=0, notnull=0, state=0):
    return ("h", field, title, ctype, ftype, must, notnull, state, 0)


def g(field, title, width, ctype=0, ftype=0, must=0, notnull=0, state=0):
    return ("g", field, title, ctype, ftype, must, notnull, state, width)


def ft(field, title):
    return ("f", field, title, 0, 0, 0, 0, 1, 0)


BILLNO = h("BillNo", "单据编号", 0, 0, 1, 1, 1)
BILLDATE = h("BillDate", "单据日期", 1, 3, 1, 1)
REMARK = h("Remark", "备注", 4)
EMP = h("EmpID", "经办人", 2, 1)
DEPT = h("DeptID", "部门", 2, 1)
FOOT = [ft("MakerName", "制单人"), ft("AuditorName", "审核人"), ft("AuditDate", "审核日期")]
GOODS = [g("GoodsCode", "商品编号", 90, 2, 0, 1, 1), g("GoodsName", "商品名称", 150, 0, 0, 1, 0, 1),
         g("Spec", "规格型号", 90, 0, 0, 0, 0, 1), g("Unit", "单位", 40, 0, 0, 0, 0, 1)]
PRICED = [g("Qty", "数量", 70, 3, 2, 1, 1), g("Price", "单价", 80, 3, 4), g("Amount", "金额", 90, 3, 4, 1),
          g("TaxRate", "税率(%)", 60, 3, 2), g("TaxAmt", "税额", 80, 3, 4), g("TaxPrice", "含税单价", 80, 3, 4),
          g("TaxTotal", "价税合计", 90, 3, 4, 1), g("Remark", "备注", 120)]
COSTED = [g("Qty", "数量", 70, 3, 2, 1, 1), g("CostPrice", "成本单价", 80, 3, 4),
          g("CostAmt", "成本金额", 90, 3, 4), g("Remark", "备注", 120)]


def layout(kind, bill_class):
    trader = h("TraderID", "供应商" if bill_class == 1 else "客户", 2, 1, 1, 1)
    store = h("StoreID", "仓库", 2, 1, 1, 1)
    if kind == "order":
        return [BILLNO, BILLDATE, trader, h("DeliveryDate", "交货日期", 1, 3), DEPT, EMP,
                h("SettleID", "结算方式", 2, 1), REMARK] + GOODS + PRICED + FOOT
    if kind == "goods":
        return [BILLNO, BILLDATE, trader, store, DEPT, EMP, h("SettleID", "结算方式", 2, 1),
                h("InvoiceNo", "发票号码"), REMARK] + GOODS + PRICED + FOOT
    if kind == "move":
        return [BILLNO, BILLDATE, h("OutStoreID", "调出仓库", 2, 1, 1, 1), h("InStoreID", "调入仓库", 2, 1, 1, 1),
                EMP, REMARK] + GOODS + COSTED + FOOT
    if kind == "check":
        return [BILLNO, BILLDATE, store, EMP, REMARK] + GOODS + [
            g("BookQty", "账面数量", 70, 3, 2, 0, 0, 1), g("CheckQty", "实盘数量", 70, 3, 2, 1, 1),
            g("DiffQty", "盈亏数量", 70, 3, 2, 0, 0, 1), g("CostPrice", "成本单价", 80, 3, 4, 0, 0, 1),
            g("DiffAmt", "盈亏金额", 90, 3, 4, 0, 0, 1), g("Remark", "备注", 120)] + FOOT
    if kind == "stock":
        return [BILLNO, BILLDATE, store, h("IOTypeID", "出入库类别", 2, 1, 1, 1), DEPT, EMP, REMARK] + GOODS + COSTED + FOOT
    if kind == "fund":
        return [BILLNO, BILLDATE, h("TraderID", "往来单位", 2, 1, 1, 1), h("AccountID", "资金账户", 2, 1, 1, 1),
                h("SettleID", "结算方式", 2, 1), h("Amount", "金额", 3, 4, 1, 1), EMP, REMARK] + [
            g("SrcBillNo", "源单编号", 110, 2, 0, 1), g("SrcBillType", "源单类型", 80, 0, 0, 0, 0, 1),
            g("SrcBillDate", "源单日期", 80, 1, 3, 0, 0, 1), g("BillAmt", "单据金额", 90, 3, 4, 0, 0, 1),
            g("DoneAmt", "已核销金额", 90, 3, 4, 0, 0, 1), g("ThisAmt", "本次核销金额", 90, 3, 4, 1, 1),
            g("Remark", "备注", 120)] + FOOT
    if kind == "expense":
        return [BILLNO, BILLDATE, h("AccountID", "资金账户", 2, 1, 1, 1), DEPT, EMP,
                h("TraderID", "往来单位", 2, 1), REMARK] + [
            g("ItemCode", "项目编号", 80, 2, 0, 1, 1), g("ItemName", "收支项目", 140, 0, 0, 1, 0, 1),
            g("Amount", "金额", 90, 3, 4, 1, 1), g("Remark", "备注", 160)] + FOOT
    if kind == "transfer":
        return [BILLNO, BILLDATE, h("OutAccountID", "转出账户", 2, 1, 1, 1), h("InAccountID", "转入账户", 2, 1, 1, 1),
                EMP, REMARK] + [g("Brief", "摘要", 200, 0, 0, 1), g("Amount", "金额", 100, 3, 4, 1, 1),
                                g("Remark", "备注", 160)] + FOOT
    raise ValueError(kind)


def billforms():
    f = SqlFile("billforms.sql", [
        "Bill layouts of the template: one default layout per bill type and its controls. " + GEN,
        "MW_BillFormS.KeyID is the layout's key. CtrlPos 0 head, 1 grid, 2 foot; CtrlType 0 edit,",
        "1 date, 2 lookup, 3 number, 4 memo; CtrlState 0 editable, 1 read-only; FieldType 0 text,",
        "1 integer, 2 quantity, 3 date, 4 money. Head controls sit at RowNo/ColNo of a grid of",
        "ColCount columns; grid columns have a width. UDTitle and UDWidth are the user's own",
        "(empty: the defaults hold). Creation replaces a set's layouts by these."])
    cols = ["KeyID", "CtrlNo", "CtrlPos", "OrderNo", "CtrlType", "CtrlState", "FieldType", "FieldName",
            "DefTitle", "UDTitle", "RowNo", "ColNo", "DefWidth", "UDWidth", "DefVisible", "BoVisible",
            "MustVisible", "BoNotNull"]
    for n, (code, name, _p, cls, _s, _f, form, kind) in enumerate(BILL_TYPES, start=1):
        f.comment(name)
        ctrls = layout(kind, cls)
        colcount = 4
        f.add("MW_BillForm", ["KeyID", "BillType", "BillName", "ColCount", "CtrlLeft", "CtrlTop", "RowSpacing",
                              "ColSpacing", "CtrlWidth", "BoDefault", "LayoutName", "FormName", "FrozenCols"],
              [n, n, name, colcount, 8, 8, 6, 16, 150, 1, "默认格式", form, 2])
        order = {"h": 0, "g": 0, "f": 0}
        for c, (pos, field, title, ctype, ftype, must, notnull, state, width) in enumerate(ctrls, start=1):
            order[pos] += 1
            o = order[pos]
            if pos == "h":
                if field == "Remark":
                    # the remark takes a row of its own below the other head fields
                    others = sum(1 for x in ctrls if x[0] == "h" and x[1] != "Remark")
                    row, col = (others - 1) // colcount + 2, 1
                else:
                    row, col = (o - 1) // colcount + 1, (o - 1) % colcount + 1
            elif pos == "f":
                row, col = 1, o
            else:
                row, col = 0, o
            f.add("MW_BillFormS", cols, [n, c, {"h": 0, "g": 1, "f": 2}[pos], o, ctype, state, ftype, field, title,
                                          None, row, col, width, 0, 1, 1, must, notnull])
    f.write()


# ------------------------------------------------------------------ dictionary
DICT = [
    ("01", "计量单位", 1, ["个", "件", "台", "套", "箱", "盒", "包", "袋", "瓶", "桶", "支", "只", "张", "本",
                        "卷", "米", "千克", "吨", "升"]),
    ("02", "付款期限", 0, ["现款现货", "货到付款", "月结30天", "月结60天", "季度结算"]),
    ("03", "运输方式", 0, ["客户自提", "送货上门", "快递", "物流托运", "铁路运输", "航空运输"]),
    ("04", "发票类型", 1, ["增值税专用发票", "增值税普通发票", "普通发票", "收据", "不开票"]),
    ("05", "职务", 0, ["总经理", "副总经理", "部门经理", "主管", "职员"]),
    ("06", "学历", 0, ["博士研究生", "硕士研究生", "大学本科", "大学专科", "中专", "高中及以下"]),
    ("07", "所属行业", 0, ["批发和零售业", "制造业", "建筑业", "交通运输、仓储和邮政业", "住宿和餐饮业",
                        "信息传输、软件和信息技术服务业", "其他"]),
    ("08", "客户等级", 0, ["A级", "B级", "C级", "D级"]),
    ("09", "证件类型", 1, ["居民身份证", "护照", "军官证", "港澳居民来往内地通行证"]),
    ("10", "商品产地", 0, ["国产", "进口"]),
]


def dictionary():
    f = SqlFile("dictionary.sql", [
        "The dictionary of the template: short lists offered in the client's entry fields. " + GEN,
        "BoSystem 1: a list the programs rely on (its type may not be deleted).",
        "Creation replaces a set's dictionary by this one."])
    key = 0
    for t, (code, name, system, items) in enumerate(DICT, start=1):
        f.add("T_DictType", ["KeyID", "Code", "Name", "BoSystem", "Remark"], [t, code, name, system, None])
    for t, (code, name, system, items) in enumerate(DICT, start=1):
        f.comment(name)
        for n, item in enumerate(items, start=1):
            key += 1
            f.add("T_Dict", ["KeyID", "DictTypeID", "Code", "Name", "SequNo", "Closed", "Remark"],
                  [key, t, "%02d" % n, item, n, 0, None])
    f.write()


# ------------------------------------------------------------------ print templates
def bill_template(name, kind, cls):
    ctrls = layout(kind, cls)
    head = "".join('<Field Name="%s" Title="%s"/>' % (c[1], c[2]) for c in ctrls if c[0] == "h")
    grid = "".join('<Column Name="%s" Title="%s" Width="%d"/>' % (c[1], c[2], c[8]) for c in ctrls if c[0] == "g")
    foot = "".join('<Field Name="%s" Title="%s"/>' % (c[1], c[2]) for c in ctrls if c[0] == "f")
    return ('<Report Version="1.0" Paper="A4" Orientation="Landscape" Margins="10,10,10,10">'
            '<Title Font="宋体" Size="16" Bold="1">[CorpName]%s</Title>'
            '<Head Columns="4">%s</Head><Grid RowsPerPage="10" PrintTotal="1">%s</Grid>'
            '<Foot>%s</Foot></Report>' % (name, head, grid, foot))


def sheet_template(name, cols):
    c = "".join('<Column Name="%s" Title="%s" Width="%d"/>' % x for x in cols)
    return ('<Report Version="1.0" Paper="A4" Orientation="Portrait" Margins="15,15,15,15">'
            '<Title Font="宋体" Size="16" Bold="1">%s</Title>'
            '<Head><Field Name="CorpName" Title="编制单位"/><Field Name="Period" Title="期间"/>'
            '<Field Name="MoneyUnit" Title="单位：元"/></Head><Grid Source="Lines">%s</Grid></Report>' % (name, c))


def templates():
    f = SqlFile("templates.sql", [
        "Print and report templates of the template database. " + GEN,
        "TypeName: what the template prints (a bill type or a report); TempName: the template's",
        "own name; TempFile: the layout, a short XML text the client's print engine reads.",
        "Creation appends all of them to a new set."])
    cols = ["KeyID", "TypeName", "TempName", "TempFile", "Remark", "Version", "EditDate"]
    key = 0
    for code, name, _p, cls, _s, _f, _form, kind in BILL_TYPES:
        key += 1
        f.add("T_TempFile", cols, [key, name, name + "（标准格式）", bill_template(name, kind, cls), None, "1.0", "20140101"])
    reports = [
        ("记账凭证", "记账凭证（标准格式）", [("Brief", "摘要", 60), ("SubName", "会计科目", 70), ("Debit", "借方金额", 30),
                                          ("Credit", "贷方金额", 30)]),
        ("资产负债表", "资产负债表", [("LName", "资产", 50), ("LRow", "行次", 10), ("LEnd", "期末余额", 25),
                               ("LBegin", "年初余额", 25), ("RName", "负债和所有者权益", 50), ("RRow", "行次", 10),
                               ("REnd", "期末余额", 25), ("RBegin", "年初余额", 25)]),
        ("利润表", "利润表", [("Name", "项目", 90), ("RowNo", "行次", 12), ("Year", "本年累计金额", 35),
                          ("Month", "本月金额", 35)]),
        ("现金流量表", "现金流量表", [("Name", "项目", 100), ("RowNo", "行次", 12), ("Year", "本年累计金额", 35),
                              ("Month", "本月金额", 35)]),
        ("库存商品明细账", "库存商品明细账", [("BillDate", "日期", 25), ("BillNo", "单据编号", 30), ("Brief", "摘要", 45),
                                      ("InQty", "收入数量", 22), ("InAmt", "收入金额", 25), ("OutQty", "发出数量", 22),
                                      ("OutAmt", "发出金额", 25), ("Qty", "结存数量", 22), ("Amt", "结存金额", 25)]),
        ("往来对账单", "往来对账单", [("BillDate", "日期", 25), ("BillNo", "单据编号", 30), ("Brief", "摘要", 60),
                              ("AddAmt", "增加金额", 30), ("SubAmt", "减少金额", 30), ("Bala", "余额", 30)]),
    ]
    for tname, name, cs in reports:
        key += 1
        f.add("T_TempFile", cols, [key, tname, name, sheet_template(name, cs), None, "1.0", "20140101"])
    f.write()


if __name__ == "__main__":
    privileges()
    billtypes()
    billforms()
    dictionary()
    templates()
