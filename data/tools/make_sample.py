#!/usr/bin/env python3
# -*- coding: utf-8 -*-
"""Writes the two scripts of the sample account set RUVIR_Sample:

  data/RUVIR_Sample-init.sql  what account-set creation makes in a new set from the
                              template for the chart kind 3: voucher word, chart,
                              code lengths, stock categories, report formats (the
                              template rows reshaped as a set holds them)
  data/RUVIR_Sample.sql       the sample company: options, start date, departments,
                              staff, counterparties, goods, stores, accounts, operators

The rows that creation copies unchanged (privileges, bill types and layouts,
dictionary, print templates) are not written again: the sample's line in
build-order.txt runs SHARED_SCRIPTS, the template's own scripts of them.
Run after make_pack.py and make_refdata.py: python3 data/tools/make_sample.py.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_pack  # noqa: E402
import sqlfiles  # noqa: E402

DATA = make_pack.DATA
PACK = make_pack.PACK
# Template scripts whose rows a new set holds unchanged; the sample runs them before
# RUVIR_Sample-init.sql (see build-order.txt).
SHARED_SCRIPTS = ["RUVIRPack/privileges.sql", "RUVIRPack/billtypes.sql", "RUVIRPack/billforms.sql",
                  "RUVIRPack/dictionary.sql", "RUVIRPack/templates.sql"]


def lit(v):
    if v is None:
        return "null"
    if isinstance(v, (int, float)):
        return str(v)
    s = v.replace("'", "''")
    if all(ord(c) < 128 for c in s):
        return "'" + s + "'"
    return "N'" + s + "'"


class Out:
    def __init__(self, header):
        self.lines = ["-- " + h for h in header]
        self.counts = {}

    def comment(self, text):
        self.lines.append("")
        self.lines.append("-- " + text)

    def add(self, table, row):
        cols = list(row.keys())
        self.counts[table] = self.counts.get(table, 0) + 1
        self.lines.append("insert into %s (%s) values (%s)" % (
            table, ", ".join(cols), ", ".join(lit(row[c]) for c in cols)))

    def write(self, name):
        with open(os.path.join(DATA, name), "w", encoding="utf-8", newline="\n") as f:
            f.write("\n".join(self.lines) + "\n")
        print(name, self.counts)


def pack_rows(fname, table):
    return sqlfiles.Script(os.path.join(PACK, fname)).rows(table)


def drop(row, *cols):
    return {k: v for k, v in row.items() if k not in cols}


# ------------------------------------------------------------------ init

def init():
    o = Out(["Sample account set, step 1: what account-set creation makes in a new set from the",
             "template for the chart kind 3 with level lengths 4-3-3-3-3-3, besides the rows it",
             "copies unchanged, which the sample takes from the template's own scripts. Written by",
             "data/tools/make_sample.py from the RUVIRPack/*.sql files; do not edit.",
             "Runs after types.sql, reference-tables.sql, RUVIRTemp.sql and"] +
            ["  " + f for f in SHARED_SCRIPTS] + ["before RUVIR_Sample.sql."])
    o.comment("voucher word")
    o.add("CW_VouWord", dict(KeyID=1, Code="0001", Name="记", Closed=0))
    o.comment("chart of accounts: the template chart of kind 3, codes unchanged (levels 4-3-3)")
    for r in pack_rows("subjects-kind3.sql", "CW_SubTemp"):
        grade = {4: 1, 7: 2}.get(len(r["Code"]), 3)
        o.add("CW_Subject", dict(KeyID=r["KeyID"], Code=r["Code"], Name=r["Name"], MoneyID=1,
                                 BoDebit=r["BoDebit"], BoEnd=r["BoEnd"], Property=r["Property"],
                                 HoldSub=r["HoldSub"], Grade=grade, BoWaibi=0, BoSign=0, BoFlow=0,
                                 BoDept=0, BoEmp=0, BoObject=0, BoTrader=0, BoGoods=0, BoQty=0,
                                 Closed=0, BoPLSub=r["BoPLSub"], BoOften=0))
    o.add("CW_SubLen", dict(KeyID=1, SubLen1=4, SubLen2=7, SubLen3=10, SubLen4=13, SubLen5=16, SubLen6=19))
    o.comment("stock categories (GdAttrID: 5 库存商品, 11 服务/劳务, 12 其他收入, 13 其他支出)")
    for key, code, name, sr, cb, ch, wt, tz, zp in [
            (5, "0001", "库存商品类", 197, 210, 36, 37, 209, 222),
            (11, "0002", "服务劳务类", 202, 211, 0, 0, 0, 0),
            (12, "0003", "其他收入类", 202, 211, 0, 0, 0, 0),
            (13, "0004", "其他支出类", 202, 211, 0, 0, 0, 0)]:
        o.add("T_GoodsSubGp", dict(KeyID=key, Code=code, Name=name, GdAttrID=key, SRSubID=sr, CBSubID=cb,
                                   CHSubID=ch, WTSubID=wt, TZSubID=tz, ZPSubID=zp, Closed=0))
    o.comment("report formats of the 2013 small-enterprise chart")
    for r in pack_rows("reports.sql", "CW_BSheet"):
        if r["SubKind"] == 3 and r["RptTypeID"] == 1:
            o.add("CW_BSheet", drop(r, "SubKind"))
    for r in pack_rows("reports.sql", "CW_BSheetS"):
        if r["SubKind"] == 3:
            o.add("CW_BSheetS", drop(r, "SubKind", "SubCode"))
    for r in pack_rows("reports.sql", "CW_Sheet"):
        if r["SubKind"] == 3 and r["RptTypeID"] in (101, 401):
            o.add("CW_Sheet", drop(r, "SubKind"))
    for r in pack_rows("reports.sql", "CW_SheetS"):
        if r["SubKind"] == 3:
            o.add("CW_SheetS", drop(r, "SubKind", "SubCode"))
    for r in pack_rows("reports.sql", "CW_SheetC"):
        if r["SubKind"] == 3:
            o.add("CW_SheetC", drop(r, "SubKind"))
    o.write("RUVIR_Sample-init.sql")


# ------------------------------------------------------------------ the company

CORP = dict(
    CorpName="东方示范商贸有限公司",
    CorpLegalRep="王建国",
    CorpBankAccNo="1202021209001234567",
    OrganizationNo="71234567-8",
    CorpTaxNo="330106712345678",
    CorpLinkman="李秀英",
    CorpTel="0571-88001234",
    CorpFax="0571-88001235",
    CorpZip="310012",
    CorpAddress="浙江省杭州市西湖区示范路88号",
    CorpEMail="service@dongfang-demo.com",
    CorpURL="www.dongfang-demo.com",
)


def company():
    keys = make_pack.assign_keys()[3]
    o = Out(["Sample account set, step 2: the sample company 东方示范商贸有限公司, a small",
             "wholesaler of household appliances, lamps, hardware and office supplies,",
             "general VAT taxpayer, books kept from January 2014. Written by",
             "data/tools/make_sample.py; edit there. Runs after RUVIR_Sample-init.sql.",
             "The administrator (T_Operator KeyID 1, from RUVIRTemp.sql) keeps an empty password."])
    o.comment("options, as account-set creation writes them")
    opts = [("GeneralTaxpayer", "1"), ("YWCWBind", "0"), ("TradIsFZHS", "0"), ("AccSetName", "财务例子账"),
            ("StartYear", "2014"), ("StartMonth", "1"), ("CWWorkYear", "2014"), ("CWWorkMonth", "1"),
            ("YWWorkYear", "2014"), ("YWWorkMonth", "1"), ("YWTaxRate", "17"), ("CWCalendarKind", "0"),
            ("CWClearPLKind", "0"), ("CWVouAudiKind", "0"), ("SubGrade1", "4"), ("SubGrade2", "3"),
            ("SubGrade3", "3"), ("SubGrade4", "3"), ("SubGrade5", "3"), ("SubGrade6", "3")]
    opts += [(k, CORP[k]) for k in ("CorpName", "CorpLegalRep", "CorpBankAccNo", "OrganizationNo", "CorpTaxNo",
                                    "CorpLinkman", "CorpTel", "CorpFax", "CorpZip", "CorpAddress", "CorpEMail",
                                    "CorpURL")]
    for n, (name, value) in enumerate(opts, start=1):
        o.add("T_Options", dict(KeyID=n, Name=name, TxtValue=value))
    o.add("T_Params", dict(KeyID=1, StartDate="20140101"))

    o.comment("operators besides the administrator (empty passwords)")
    o.add("T_Operator", dict(KeyID=2, Code="002", Name="李秀英", Password="", DeptID=2, BoAdmin=0, Closed=0,
                             Remark="会计"))
    o.add("T_Operator", dict(KeyID=3, Code="003", Name="张丽", Password="", DeptID=2, BoAdmin=0, Closed=0,
                             Remark="出纳"))
    o.add("T_Operator", dict(KeyID=4, Code="004", Name="陈明", Password="", DeptID=4, BoAdmin=0, Closed=0,
                             Remark="销售开单"))

    o.comment("departments")
    depts = ["总经理办公室", "财务部", "采购部", "销售部", "仓储部"]
    managers = ["王建国", "李秀英", "刘强", "陈明", "赵磊"]
    for n, name in enumerate(depts, start=1):
        o.add("T_Dept", dict(KeyID=n, Code="%02d" % n, Name=name, ParentID=0, Manager=managers[n - 1],
                             Tel="0571-8800%04d" % (1230 + n), Closed=0))

    o.comment("staff (EmpTpID: 1 管理 2 销售 3 采购 4 仓库 5 财务)")
    emps = [("王建国", 1, 1, "男"), ("李秀英", 2, 5, "女"), ("张丽", 2, 5, "女"), ("刘强", 3, 3, "男"),
            ("陈明", 4, 2, "男"), ("杨帆", 4, 2, "女"), ("黄敏", 4, 2, "女"), ("赵磊", 5, 4, "男")]
    for n, (name, dept, tp, sex) in enumerate(emps, start=1):
        o.add("T_Emp", dict(KeyID=n, Code="%03d" % n, Name=name, DeptID=dept, EmpTpID=tp, Sex=sex,
                            Mobile="1390571%04d" % (2000 + n * 37), Closed=0))

    o.comment("areas")
    areas = [(1, "01", "华东地区", 0), (2, "0101", "浙江", 1), (3, "0102", "上海", 1), (4, "0103", "江苏", 1),
             (5, "02", "华南地区", 0), (6, "0201", "广东", 5)]
    for key, code, name, parent in areas:
        o.add("T_Area", dict(KeyID=key, Code=code, Name=name, ParentID=parent, Closed=0))

    o.comment("banks and money accounts (AccKind 1 cash, 2 bank); opening balances of January 2014")
    for n, name in enumerate(["中国工商银行", "中国建设银行", "中国农业银行", "中国银行"], start=1):
        o.add("T_Bank", dict(KeyID=n, Code="%02d" % n, Name=name, Closed=0))
    accounts = [(1, "01", "现金", 1, None, None, keys["1001"], 5000),
                (2, "02", "工行文三路支行基本户", 2, 1, "1202021209001234567", keys["1002"], 286500),
                (3, "03", "建行西湖支行一般户", 2, 2, "33001617135050501234", keys["1002"], 52000)]
    for key, code, name, kind, bank, accno, sub, bala in accounts:
        o.add("T_Account", dict(KeyID=key, Code=code, Name=name, AccKind=kind, BankID=bank, AccNo=accno,
                                SubID=sub, AccInitBala=bala, AccBala=bala, Closed=0))

    o.comment("counterparties (TradKind 1 customer, 2 supplier); TradBala receivable or payable,")
    o.comment("PreBala received or paid in advance, both as of January 2014")
    traders = [
        ("C001", "杭州惠民百货有限公司", "惠民百货", 1, 1, 2, "周洁", "0571-87651234", "杭州市拱墅区湖墅南路201号", 5, 36800, 0),
        ("C002", "上海金桥电器商行", "金桥电器", 1, 1, 3, "孙伟", "021-58761234", "上海市浦东新区金桥路1088号", 6, 12450, 0),
        ("C003", "苏州吉祥家电销售有限公司", "吉祥家电", 1, 1, 4, "吴刚", "0512-65231234", "苏州市姑苏区人民路520号", 5, 0, 5000),
        ("C004", "宁波佳和商贸有限公司", "佳和商贸", 1, 1, 2, "郑芳", "0574-87351234", "宁波市海曙区中山西路66号", 7, 8760, 0),
        ("S001", "广州美达电器有限公司", "美达电器", 2, 2, 6, "何志强", "020-84561234", "广州市番禺区市桥工业路12号", 4, 45600, 0),
        ("S002", "佛山宏光照明器材厂", "宏光照明", 2, 2, 6, "梁国华", "0757-83321234", "佛山市南海区桂城照明街9号", 4, 18300, 0),
        ("S003", "温州新飞五金制品有限公司", "新飞五金", 2, 2, 2, "林海", "0577-86781234", "温州市瓯海区五金路35号", 4, 0, 3000),
        ("S004", "杭州华信办公用品有限公司", "华信办公", 2, 2, 2, "冯丽", "0571-85091234", "杭州市下城区文晖路15号", 4, 2360, 0),
    ]
    for n, (code, name, short, tp, kind, area, man, tel, addr, emp, bala, pre) in enumerate(traders, start=1):
        o.add("T_Trader", dict(KeyID=n, Code=code, Name=name, ShortName=short, TraderTpID=tp, AreaID=area,
                               TradKind=kind, Linkman=man, Tel=tel, Address=addr, EmpID=emp,
                               CreditLimit=100000 if kind == 1 else 0, TradBala=bala, PreBala=pre, Closed=0))

    o.comment("stores")
    o.add("T_Store", dict(KeyID=1, Code="01", Name="总仓库", Address="杭州市西湖区示范路88号", Keeper="赵磊",
                          Tel="0571-88001239", Closed=0))
    o.add("T_Store", dict(KeyID=2, Code="02", Name="门市部仓库", Address="杭州市西湖区示范路90号", Keeper="黄敏",
                          Tel="0571-88001240", Closed=0))

    o.comment("goods: brands, kinds and goods (SubGpID: 5 库存商品类, 11 服务劳务类)")
    for n, name in enumerate(["美达", "宏光", "新飞", "华信"], start=1):
        o.add("T_Brand", dict(KeyID=n, Code="%02d" % n, Name=name, Closed=0))
    gtypes = [(1, "01", "小家电", 5), (2, "02", "照明灯具", 5), (3, "03", "五金工具", 5), (4, "04", "办公用品", 5),
              (5, "05", "服务项目", 11)]
    for key, code, name, gp in gtypes:
        o.add("T_GoodsType", dict(KeyID=key, Code=code, Name=name, ParentID=0, SubGpID=gp, Closed=0))
    goods = [
        ("0101001", "电热水壶", "1.7L 不锈钢", "台", 1, 1, 58, 79, "DRSH"),
        ("0101002", "电饭煲", "4L 智能预约", "台", 1, 1, 168, 229, "DFB"),
        ("0101003", "落地电风扇", "16寸 五叶", "台", 1, 1, 125, 169, "LDDFS"),
        ("0201001", "LED球泡灯", "9W E27 白光", "只", 2, 2, 6.5, 9.9, "LEDQPD"),
        ("0201002", "LED吸顶灯", "24W 圆形", "套", 2, 2, 85, 128, "LEDXDD"),
        ("0201003", "护眼台灯", "LED 三档调光", "台", 2, 2, 72, 99, "HYTD"),
        ("0301001", "家用五金工具套装", "38件套", "套", 3, 3, 95, 139, "JYWJGJTZ"),
        ("0301002", "充电式电钻", "12V 锂电", "台", 3, 3, 189, 259, "CDSDZ"),
        ("0401001", "A4复印纸", "70g 500张/包 5包/箱", "箱", 4, 4, 98, 125, "A4FYZ"),
        ("0401002", "中性签字笔", "0.5mm 黑色 12支/盒", "盒", 4, 4, 9.6, 14, "ZXQZB"),
        ("0501001", "送货安装服务", "市区", "次", 5, None, 0, 30, "SHAZFW"),
    ]
    for n, (code, name, spec, unit, tp, brand, inp, sale, help_) in enumerate(goods, start=1):
        o.add("T_Goods", dict(KeyID=n, Code=code, Name=name, Spec=spec, Unit=unit, HelpCode=help_,
                              GoodsTypeID=tp, BrandID=brand, SubGpID=11 if tp == 5 else 5, TaxRate=17,
                              InPrice=inp, SalePrice=sale, GdInitPrc=inp, Closed=0))

    o.comment("income and expense items for expense and other-income bills (IOTag 1 income, 2 expense)")
    o.add("T_ItemType", dict(KeyID=1, Code="01", Name="费用支出", Closed=0))
    o.add("T_ItemType", dict(KeyID=2, Code="02", Name="其他收入", Closed=0))
    items = [(1, "房租", 2, "5602008"), (1, "水电费", 2, "5602008"), (1, "运输费", 2, "5601"),
             (1, "办公费", 2, "5602005"), (1, "差旅费", 2, "5602006"), (1, "业务招待费", 2, "5602002"),
             (1, "银行手续费", 2, "5603002"), (2, "利息收入", 1, "5603001"), (2, "废品收入", 1, "5051")]
    for n, (tp, name, io, code) in enumerate(items, start=1):
        o.add("T_Item", dict(KeyID=n, ItemTypeID=tp, Code="%02d%02d" % (tp, n), Name=name, IOTag=io,
                             SubID=keys[code], Closed=0))
    o.write("RUVIR_Sample.sql")


if __name__ == "__main__":
    init()
    company()
