#!/usr/bin/env python3
# -*- coding: utf-8 -*-
"""Writes data/TABLES.md: every table of the shipped databases with its columns and
types (read from the scripts) and what uses it (written here).
Run: python3 data/tools/make_tables_md.py
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import sqlfiles  # noqa: E402

DATA = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))

# table -> (what it holds, who uses it and how)
CATALOGUE = {
    "AccList": ("One row per account set: code, display name, recycle-bin flag.",
                "First run inserts the sample row (1, 'Sample', '财务例子账'). The account manager lists live rows "
                "(DelFlag=0), renames (AccName), moves to the recycle bin (DelFlag=1); the recycle bin brings back "
                "or deletes rows; creation, restore and attach register rows with key = largest KeyID + 1; the "
                "wizard and attach count rows by DBName; the attach dialog's list reads VEVOREraVudo..AccList. "
                "ShareCount and LockFlag are written 0 and never read."),
    "DBVersion": ("Version tags. Template versions are 'PKV' + six digits; other tags may share the table.",
                  "The template upgrade reads max(Version) like 'PKV%' from VEVOREraVudo.dbo.DBVersion (none: "
                  "PKV090101) and, after replacing the template, inserts (max KeyID + 1, 'PKV140101', "
                  "getdate() as smalldatetime). Shipped with one non-PKV row, so the first start upgrades."),
    "T_Options": ("Name/value options (same layout in the catalogue and in every account set).",
                  "Catalogue: a row named 'RUVIR_' + code would hold a copy of that set's administrator password, "
                  "read first by the password lookup (none shipped). Account set: the option store reads and writes "
                  "it (names compared without case; new rows get largest KeyID + 1); creation writes 32 options "
                  "(AccSetName, StartYear, SubGrade1..6, Corp*, ...), the backup LastBackupDate, the rename "
                  "AccSetName; restore and attach read AccSetName; the chart copy updates SubGrade1..6."),
    "T_ClientLog": ("The login log: one row per announced client login.",
                    "Client service inserts open rows (Closed 0) and closes them (Closed 1, LogoutTime); start/stop "
                    "of the service closes all open rows; the login-log window lists Closed=1 and clears to 2; the "
                    "active-users window lists Closed=0; the machine count reads distinct MashineIP of open rows. "
                    "Created by the guarded script (comment markers --SQLASV070701 / --SQLASV070801), which the "
                    "server may also run after connecting, so that a catalogue without the table heals."),
}

SET = {
    "T_Options": CATALOGUE["T_Options"],
    "T_Params": ("Set parameters; row 1 holds the start date.",
                 "Creation inserts (1, first day of the start month). Empty in the empty set."),
    "CW_SubType": ("User-defined subject types.",
                   "The chart copy appends the source set's rows (without emptying first), so the empty set keeps "
                   "it empty."),
    "CW_Subject": ("The set's chart of accounts. Code laid by the level lengths; Grade 1-3 by code length; BoEnd 1 "
                   "leaf; BoDebit 1 debit balance; Property class (1 asset, 2 liability, 3 common, 4 equity, 5 cost, "
                   "6 profit and loss); HoldSub role marker (1131 receivables, 1151 prepayments, 2121 payables, "
                   "2131 advance receipts, 3131 current-year profit, 3141 profit distribution, 1001/1002/1009 cash, "
                   "bank, other monetary funds); BoTrader 1: counterparties as auxiliary dimension; the other Bo* "
                   "flags switch auxiliary dimensions (department, staff, object, goods, quantity, foreign "
                   "currency) and the cash-flow assignment.",
                   "Creation from scratch empties it and copies RUVIRPack..CW_SubTemp of kind 3 (KeyID kept); a "
                   "copied set takes the source's rows with all columns, then role markers are repaired by KeyID "
                   "from the template (subject 130 or 171 carrying 3131 tells the 2001 or 2006 chart); creation "
                   "counts HoldSub in (1131,1151,2121,2131) and BoTrader=1 for TradIsFZHS, and Code like '6%' to "
                   "choose the report formats."),
    "CW_SubLen": ("Cumulative subject code lengths of levels 1-6 (one row, KeyID 1).",
                  "Creation inserts (1,4,7,10,13,16,19); the chart copy takes the source's row."),
    "CW_VouWord": ("Voucher words.", "Creation inserts (1,'0001','记',0)."),
    "CW_CashFlow": ("Cash-flow items that vouchers assign to cash lines (IOTag 1 in, 2 out, 0 either; Activity 1 "
                    "operating, 2 investing, 3 financing, 4 exchange rate).",
                    "Named by key in CW_SheetC of the cash-flow statements. Shipped with 24 items in the empty set."),
    "CW_RptType": ("Report types: 1 balance sheet, 101 income statement, 401 cash-flow statement.",
                   "Shipped in the empty set; RptTypeID of the format tables refers to it."),
    "CW_BSheet": ("Balance-sheet lines. SequNo line within its side, OrderNo line in the whole sheet, RowNo the "
                  "printed row number (0 heading), LRTag 0 left (assets) 1 right, CalcKind 0 heading, 1 from "
                  "subjects, 2 total, 3 by hand.",
                  "Creation appends the template's lines of one kind with RptTypeID 1."),
    "CW_BSheetS": ("Subjects of a balance-sheet line (KeyID = the line). ZJTag 0 add 1 subtract; DCTag 0 balance "
                   "in the subject's direction, 1 debit-balance sub-accounts, 2 credit-balance ones.",
                   "Creation appends the template's rows; SubID kept (2013 chart) or looked up by SubCode."),
    "CW_Sheet": ("Lines of the income statement (101) and the cash-flow statement (401); columns as CW_BSheet plus "
                 "FixValue (amount of a line entered by hand).",
                 "Creation appends the template's lines of the chosen kinds."),
    "CW_SheetS": ("Subjects of an income or cash-flow statement line. FDTypeID 3 net debit occurrence, 4 net "
                  "credit occurrence, 5 closing balance, 6 opening balance; YMTag 0 both columns.",
                  "Creation appends the template's rows, SubID kept or looked up by SubCode."),
    "CW_SheetC": ("Cash-flow items of a cash-flow statement line (CashFlowID -> CW_CashFlow; IOTag the item's "
                  "direction).", "Creation appends the template's rows."),
    "T_Operator": ("Operators of the set; KeyID 1 is the administrator (BoAdmin 1).",
                   "The password lookup reads [RUVIR_code]..T_Operator Password of KeyID 1 when the catalogue holds "
                   "no copy; creation writes the wizard's password there when not empty."),
    "T_OpPriv": ("Privileges granted to operators (PrivMask: the granted operations).", ""),
    "T_PrivGrp": ("Privilege groups.", "Creation adds the template's groups the set lacks (by KeyID)."),
    "T_Priv": ("Privileges: ActionName the client action guarded, PrivMask the operations it can grant (1 browse, "
               "2 add, 4 edit, 8 delete, 16 audit, 32 print, 64 export), UserNo.",
               "Creation adds the template's privileges the set lacks, with UserNo 0."),
    "MW_BillForm": ("Bill layouts: one per bill type (BillType -> T_BillType), head grid geometry, client form "
                    "class.", "Creation deletes the set's layouts and copies the template's over named columns."),
    "MW_BillFormS": ("Controls of a layout (KeyID = the layout): position (0 head, 1 grid, 2 foot), kind, field, "
                     "default and user titles and widths, visibility, required.",
                     "Creation deletes and copies over named columns."),
    "T_BillType": ("Bill types: class (1 purchase, 2 sales, 3 stock, 4 funds, 5 income/expense), stock and money "
                   "direction, number prefix.", "Creation: delete, then insert ... select * from the template."),
    "T_BillTypeS": ("Bills a bill can be drawn from (BillTypeID <- SrcBillTypeID).",
                    "Creation: delete, then insert ... select * from the template."),
    "T_DictType": ("Dictionary lists (BoSystem 1: relied on by the programs).",
                   "Creation from scratch: delete, then select * from the template."),
    "T_Dict": ("Dictionary entries of a list.", "As T_DictType."),
    "T_TempFile": ("Print and report templates (TempFile: the layout text).",
                   "Creation appends all template rows (KeyID, TypeName, TempName, TempFile, Remark, Version, "
                   "EditDate); so the empty set keeps it empty."),
}
BASE_NOTES = {
    "T_Account": "Money accounts (AccKind 1 cash, 2 bank; SubID the ledger subject). Copy resets AccInitBala and "
                 "AccBala to 0.",
    "T_Area": "Areas of counterparties (tree by ParentID).",
    "T_Bank": "Banks.",
    "T_Brand": "Goods brands.",
    "T_BriefType": "Kinds of common voucher summaries.",
    "T_Brief": "Common voucher summaries.",
    "T_Dept": "Departments (tree by ParentID).",
    "T_EmpTp": "Kinds of staff.",
    "T_IOType": "Stock movement kinds (IOTag 1 in, 2 out; BoSystem: used by the bills themselves).",
    "T_ItemType": "Kinds of income and expense items.",
    "T_Item": "Income and expense items of expense and other-income bills (IOTag 1 income, 2 expense; SubID the "
              "subject).",
    "T_Object": "Auxiliary accounting objects (subjects with BoObject 1).",
    "T_Settle": "Settlement modes.",
    "T_Store": "Stores (warehouses).",
    "T_Emp": "Staff.",
    "T_TraderTp": "Kinds of counterparties.",
    "T_Trader": "Counterparties (TradKind 1 customer, 2 supplier, 3 both). Copy resets TradBala (receivable or "
                "payable) and PreBala (advance) to 0.",
    "T_GoodsType": "Goods kinds (tree by ParentID; SubGpID the default stock category).",
    "T_GoodsSubGp": "Stock categories: the subjects a goods movement posts to (SR revenue, CB cost, CH stock, WT "
                    "goods out on consignment, TZ stock gains, ZP gifts, by KeyID of CW_Subject). Creation from "
                    "scratch inserts keys 5, 11, 12, 13 (GdAttrID 5 库存商品, 11 服务/劳务, 12 其他收入, 13 其他支出); "
                    "unnamed subject columns default to 0.",
    "T_Goods": "Goods (SubGpID the stock category). Copy resets GdInitPrc (opening unit cost) to 0.",
    "T_GoodsGrp": "Components of kit goods (GoodsID made of Qty of PartGoodsID).",
}
BASE_ORDER = ["T_Account", "T_Area", "T_Bank", "T_Brand", "T_BriefType", "T_Brief", "T_Dept", "T_DictType",
              "T_Dict", "T_EmpTp", "T_IOType", "T_ItemType", "T_Item", "T_Object", "T_Operator", "T_OpPriv",
              "T_Settle", "T_Store", "T_Emp", "T_TraderTp", "T_Trader", "T_GoodsType", "T_GoodsSubGp", "T_Goods",
              "T_GoodsGrp"]
PACK = {
    "CW_SubTemp": ("Template charts of accounts, told apart by SubKind (0: 2001 system, 2: 2006 standards, 3: 2013 "
                   "small-enterprise standard). Codes laid 4-3-3. KeyID becomes the subject's key in a new set.",
                   "Creation from scratch copies kind 3 into CW_Subject (KeyID, Code re-laid, Name, BoDebit, BoEnd, "
                   "Property, HoldSub, BoPLSub); the role repair of a copied chart reads HoldSub > 0 of kinds 0 and "
                   "2 by KeyID."),
    "CW_BSheet": ("Balance-sheet formats of the charts (SubKind); keys unique over all kinds.",
                  "ReportC takes kind 2, ReportE kind 3 (RptTypeID 1)."),
    "CW_BSheetS": ("Their subjects: SubID (key in the row's chart) and SubCode.",
                   "ReportC links by SubCode to the new set's subjects, ReportE keeps SubID."),
    "CW_Sheet": ("Income-statement (101) and cash-flow (401) formats.",
                 "ReportC: kind 2 type 101 and kind 0 type 401; ReportE: kind 3, both."),
    "CW_SheetS": ("Their subjects (SubID and SubCode).", "As CW_BSheetS."),
    "CW_SheetC": ("Cash-flow items of the cash-flow lines.", "Copied with the type-401 lines."),
    "T_PrivGrp": SET["T_PrivGrp"], "T_Priv": SET["T_Priv"], "MW_BillForm": SET["MW_BillForm"],
    "MW_BillFormS": SET["MW_BillFormS"], "T_BillType": SET["T_BillType"], "T_BillTypeS": SET["T_BillTypeS"],
    "T_DictType": SET["T_DictType"], "T_Dict": SET["T_Dict"], "T_TempFile": SET["T_TempFile"],
}


def columns_md(t, types):
    out = ["| column | type | null | default |", "|---|---|---|---|"]
    for name, typ, nullable, default in t.columns:
        base = types.get(typ.upper(), (typ,))[0]
        shown = typ if base == typ else "%s (%s)" % (typ, base)
        pk = " (key)" if name in t.pk else ""
        out.append("| `%s`%s | %s | %s | %s |" % (name, pk, shown, "null" if nullable else "not null",
                                                  default or ""))
    return out


def section(title, script, notes, order, types):
    out = ["", "## " + title, ""]
    for name in order:
        t = script.tables[name.lower()]
        if name in notes:
            what, how = notes[name]
        else:
            # a base-data table: its own note, or the account set's note where it has one
            what, how = SET.get(name, (BASE_NOTES.get(name, ""), ""))
            copy = "the base-data copy of a new set made from an existing one (table %d of 25)." % (
                BASE_ORDER.index(name) + 1)
            how = (how + " Also " + copy) if how else copy[0].upper() + copy[1:]
        out.append("### `%s`" % name)
        out.append("")
        if what:
            out.append(what)
            out.append("")
        if how:
            out.append("Used by: " + how)
            out.append("")
        out += columns_md(t, types)
        out.append("")
    return out


def main():
    types = sqlfiles.Script(os.path.join(DATA, "types.sql")).types
    cat = sqlfiles.Script(os.path.join(DATA, "VEVOREraVudo.sql"))
    temp = sqlfiles.Script(os.path.join(DATA, "RUVIRTemp.sql"))
    pack = sqlfiles.Script(os.path.join(DATA, "RUVIRPack", "schema.sql"))
    # The reference-data tables are one script that both kinds of database run.
    shared = sqlfiles.Script(os.path.join(DATA, "reference-tables.sql"))
    temp.tables.update(shared.tables)
    pack.tables.update(shared.tables)
    lines = [
        "# Tables of the shipped databases",
        "",
        "Written by `data/tools/make_tables_md.py` from the table scripts; edit the descriptions there.",
        "Types are the user-defined types of `types.sql` (base type in brackets); varchar widths count",
        "GBK bytes (a Chinese character takes two). \"(key)\" marks primary-key columns.",
        "",
        "## User-defined types",
        "",
        "| type | base type | default nullability |",
        "|---|---|---|",
    ]
    for name, (base, nul) in types.items():
        lines.append("| `%s` | %s | %s |" % (name, base, nul))
    lines += section("Catalogue `VEVOREraVudo`", cat, CATALOGUE, ["AccList", "DBVersion", "T_Options", "T_ClientLog"],
                     types)
    set_order = [t.name for t in temp.tables.values() if t.name not in BASE_ORDER]
    lines += section("Account set (`RUVIRTemp`, every set made from it, `RUVIR_Sample`)", temp, SET, set_order, types)
    lines += section("Account set: the 25 base-data tables, in the order a new set copies them from an existing "
                     "one", temp, {}, BASE_ORDER, types)
    lines.append("Base-data copy, for each table in this order: the columns the table has in both sets (the "
                 "new set's column order), `delete from` the table, `insert ... select` those columns from the "
                 "source; a table the source lacks, or with no common column, keeps its rows. `T_Options` is not "
                 "copied.")
    lines += section("Template `RUVIRPack`", pack, PACK, [t.name for t in pack.tables.values()], types)
    lines += [
        "",
        "## System tables the server reads",
        "",
        "Not shipped: the instance answers them. `master..sysdatabases` (`name`, `FileName`): existence of",
        "databases, the master data path, the attach list; `sysobjects` (`id`, `name`, `type`, `xtype`) and",
        "`syscolumns` (`id`, `name`, `colid`), also as `[db]..sysobjects`: the `T_ClientLog` guard and the",
        "column list of the base-data copy; `restore filelistonly` (`LogicalName`, `PhysicalName`, `Type`).",
        "Logical file names are compared without regard to case (`RUVIRTemp_Log` is renamed as",
        "`[RUVIRTemp_log]`).",
    ]
    with open(os.path.join(DATA, "TABLES.md"), "w", encoding="utf-8", newline="\n") as f:
        f.write("\n".join(lines) + "\n")
    print("TABLES.md written")


if __name__ == "__main__":
    main()
