-- Empty account set RUVIRTemp: the structure of every account set and its
-- minimal rows.  Order: types.sql, reference-tables.sql, then this file.  The build backs the database
-- up as RUVIRTemp.mdk with the logical files RUVIRTemp and RUVIRTemp_Log; the
-- wizard restores it under each new set's name.
--
-- Tables that account-set creation fills are left empty here, since creation
-- inserts into them with fixed keys: CW_Subject, CW_SubType, CW_SubLen, CW_VouWord,
-- CW_BSheet(S), CW_Sheet(S/C), T_GoodsSubGp, T_Params, T_TempFile, T_Priv(Grp),
-- MW_BillForm(S), T_BillType(S), T_Dict(Type).  T_Options is empty too: every
-- option is written at creation.

-- ---------------------------------------------------------------- options

create table T_Options
(
KeyID T_KEYID not null,
Name T_VA64 not null,
TxtValue T_VA1024 null,
constraint PK_T_Options primary key (KeyID)
)

create table T_Params
(
KeyID T_KEYID not null,
StartDate T_DATETIME null,
constraint PK_T_Params primary key (KeyID)
)

-- ---------------------------------------------------------------- chart of accounts

create table CW_SubType
(
KeyID T_KEYID not null,
Code T_VA16 null,
Name T_VA64 null,
Closed T_BYTE not null default 0,
constraint PK_CW_SubType primary key (KeyID)
)

create table CW_Subject
(
KeyID T_KEYID not null,
Code T_VA32 not null,
HelpCode T_VA32 null,
Name T_VA128 not null,
SubTypeID T_INTEGER null,
BoDebit T_BYTE not null default 1,
BoEnd T_BYTE not null default 1,
BoWaibi T_BYTE not null default 0,
MoneyID T_INTEGER not null default 1,
BoSign T_BYTE not null default 0,
BoFlow T_BYTE not null default 0,
BoDept T_BYTE not null default 0,
BoEmp T_BYTE not null default 0,
BoObject T_BYTE not null default 0,
BoTrader T_BYTE not null default 0,
BoGoods T_BYTE not null default 0,
BoQty T_BYTE not null default 0,
Measure T_VA16 null,
Property T_BYTE null,
HoldSub T_INTEGER not null default 0,
Grade T_BYTE null,
Closed T_BYTE not null default 0,
BoPLSub T_BYTE not null default 0,
BoOften T_BYTE not null default 0,
constraint PK_CW_Subject primary key (KeyID)
)

create index IX_CW_Subject_Code on CW_Subject (Code)

create table CW_SubLen
(
KeyID T_KEYID not null,
SubLen1 T_INTEGER null,
SubLen2 T_INTEGER null,
SubLen3 T_INTEGER null,
SubLen4 T_INTEGER null,
SubLen5 T_INTEGER null,
SubLen6 T_INTEGER null,
constraint PK_CW_SubLen primary key (KeyID)
)

create table CW_VouWord
(
KeyID T_KEYID not null,
Code T_VA16 null,
Name T_VA32 null,
Closed T_BYTE not null default 0,
constraint PK_CW_VouWord primary key (KeyID)
)

-- Cash-flow items, to which vouchers assign their cash lines; the cash-flow
-- statement (CW_SheetC) adds them up.  IOTag 1 inflow, 2 outflow, 0 either;
-- Activity 1 operating, 2 investing, 3 financing, 4 exchange rate.
create table CW_CashFlow
(
KeyID T_KEYID not null,
Code T_VA16 null,
Name T_VA128 null,
IOTag T_BYTE not null default 0,
Activity T_BYTE not null default 1,
Closed T_BYTE not null default 0,
constraint PK_CW_CashFlow primary key (KeyID)
)

-- ---------------------------------------------------------------- report formats

create table CW_RptType
(
KeyID T_KEYID not null,
Name T_VA64 null,
constraint PK_CW_RptType primary key (KeyID)
)

create table CW_BSheet
(
KeyID T_KEYID not null,
RptTypeID T_INTEGER null,
SequNo T_INTEGER null,
OrderNo T_INTEGER null,
Name T_VA128 null,
RowNo T_INTEGER null,
LRTag T_BYTE not null default 0,
CalcKind T_BYTE not null default 1,
constraint PK_CW_BSheet primary key (KeyID)
)

create table CW_BSheetS
(
KeyID T_KEYID not null,
SecID T_INTEGER not null,
SubID T_INTEGER null,
SequNo T_INTEGER null,
ZJTag T_BYTE not null default 0,
DCTag T_BYTE not null default 0,
constraint PK_CW_BSheetS primary key (KeyID, SecID)
)

create table CW_Sheet
(
KeyID T_KEYID not null,
RptTypeID T_INTEGER null,
Name T_VA128 null,
SequNo T_INTEGER null,
OrderNo T_INTEGER null,
RowNo T_INTEGER null,
LRTag T_BYTE not null default 0,
CalcKind T_BYTE not null default 1,
FixValue T_MONEY null default 0,
constraint PK_CW_Sheet primary key (KeyID)
)

create table CW_SheetS
(
KeyID T_KEYID not null,
SecID T_INTEGER not null,
YMTag T_BYTE not null default 0,
ZJTag T_BYTE not null default 0,
FDTypeID T_INTEGER null,
SubID T_INTEGER null,
SequNo T_INTEGER null,
FixValue T_MONEY null default 0,
constraint PK_CW_SheetS primary key (KeyID, SecID)
)

create table CW_SheetC
(
KeyID T_KEYID not null,
SecID T_INTEGER not null,
ZJTag T_BYTE not null default 0,
CashFlowID T_INTEGER null,
SequNo T_INTEGER null,
FixValue T_MONEY null default 0,
IOTag T_BYTE not null default 0,
constraint PK_CW_SheetC primary key (KeyID, SecID)
)

-- ---------------------------------------------------------------- operators and privileges

create table T_Operator
(
KeyID T_KEYID not null,
Code T_VA16 null,
Name T_VA32 null,
Password T_VA64 null,
DeptID T_INTEGER null,
BoAdmin T_BYTE not null default 0,
Closed T_BYTE not null default 0,
Remark T_VA255 null,
constraint PK_T_Operator primary key (KeyID)
)

create table T_OpPriv
(
KeyID T_KEYID not null,
OperatorID T_INTEGER not null,
PrivID T_INTEGER not null,
PrivMask T_INTEGER not null default 0,
constraint PK_T_OpPriv primary key (KeyID)
)

create index IX_T_OpPriv_Operator on T_OpPriv (OperatorID)

-- Privileges, bills, the dictionary and report templates: reference-tables.sql, shared with
-- the template, from which creation copies them.

-- ---------------------------------------------------------------- base data
-- The 25 tables that a new set can copy from an existing one, in copy order.

create table T_Account
(
KeyID T_KEYID not null,
Code T_VA16 null,
Name T_VA64 null,
AccKind T_BYTE not null default 2,
BankID T_INTEGER null,
AccNo T_VA32 null,
SubID T_INTEGER null,
AccInitBala T_MONEY not null default 0,
AccBala T_MONEY not null default 0,
Closed T_BYTE not null default 0,
Remark T_VA255 null,
constraint PK_T_Account primary key (KeyID)
)

create table T_Area
(
KeyID T_KEYID not null,
Code T_VA16 null,
Name T_VA64 null,
ParentID T_INTEGER null,
Closed T_BYTE not null default 0,
constraint PK_T_Area primary key (KeyID)
)

create table T_Bank
(
KeyID T_KEYID not null,
Code T_VA16 null,
Name T_VA64 null,
Closed T_BYTE not null default 0,
constraint PK_T_Bank primary key (KeyID)
)

create table T_Brand
(
KeyID T_KEYID not null,
Code T_VA16 null,
Name T_VA64 null,
Closed T_BYTE not null default 0,
constraint PK_T_Brand primary key (KeyID)
)

create table T_BriefType
(
KeyID T_KEYID not null,
Code T_VA16 null,
Name T_VA64 null,
Closed T_BYTE not null default 0,
constraint PK_T_BriefType primary key (KeyID)
)

create table T_Brief
(
KeyID T_KEYID not null,
BriefTypeID T_INTEGER null,
Code T_VA16 null,
Name T_VA128 null,
Closed T_BYTE not null default 0,
constraint PK_T_Brief primary key (KeyID)
)

create table T_Dept
(
KeyID T_KEYID not null,
Code T_VA16 null,
Name T_VA64 null,
ParentID T_INTEGER null,
Manager T_VA32 null,
Tel T_VA32 null,
Closed T_BYTE not null default 0,
Remark T_VA255 null,
constraint PK_T_Dept primary key (KeyID)
)

create table T_EmpTp
(
KeyID T_KEYID not null,
Code T_VA16 null,
Name T_VA64 null,
Closed T_BYTE not null default 0,
constraint PK_T_EmpTp primary key (KeyID)
)

create table T_IOType
(
KeyID T_KEYID not null,
Code T_VA16 null,
Name T_VA64 null,
IOTag T_BYTE not null default 1,
BoSystem T_BYTE not null default 0,
Closed T_BYTE not null default 0,
constraint PK_T_IOType primary key (KeyID)
)

create table T_ItemType
(
KeyID T_KEYID not null,
Code T_VA16 null,
Name T_VA64 null,
Closed T_BYTE not null default 0,
constraint PK_T_ItemType primary key (KeyID)
)

create table T_Item
(
KeyID T_KEYID not null,
ItemTypeID T_INTEGER null,
Code T_VA16 null,
Name T_VA64 null,
IOTag T_BYTE not null default 2,
SubID T_INTEGER null,
Closed T_BYTE not null default 0,
constraint PK_T_Item primary key (KeyID)
)

create table T_Object
(
KeyID T_KEYID not null,
Code T_VA16 null,
Name T_VA64 null,
Closed T_BYTE not null default 0,
Remark T_VA255 null,
constraint PK_T_Object primary key (KeyID)
)

create table T_Settle
(
KeyID T_KEYID not null,
Code T_VA16 null,
Name T_VA64 null,
Closed T_BYTE not null default 0,
constraint PK_T_Settle primary key (KeyID)
)

create table T_Store
(
KeyID T_KEYID not null,
Code T_VA16 null,
Name T_VA64 null,
Address T_VA128 null,
Keeper T_VA32 null,
Tel T_VA32 null,
Closed T_BYTE not null default 0,
Remark T_VA255 null,
constraint PK_T_Store primary key (KeyID)
)

create table T_Emp
(
KeyID T_KEYID not null,
Code T_VA16 null,
Name T_VA32 null,
DeptID T_INTEGER null,
EmpTpID T_INTEGER null,
Sex T_VA16 null,
Tel T_VA32 null,
Mobile T_VA32 null,
IDCard T_VA32 null,
Closed T_BYTE not null default 0,
Remark T_VA255 null,
constraint PK_T_Emp primary key (KeyID)
)

create table T_TraderTp
(
KeyID T_KEYID not null,
Code T_VA16 null,
Name T_VA64 null,
Closed T_BYTE not null default 0,
constraint PK_T_TraderTp primary key (KeyID)
)

create table T_Trader
(
KeyID T_KEYID not null,
Code T_VA16 null,
Name T_VA128 null,
ShortName T_VA64 null,
HelpCode T_VA32 null,
TraderTpID T_INTEGER null,
AreaID T_INTEGER null,
TradKind T_BYTE not null default 1,
Linkman T_VA32 null,
Tel T_VA64 null,
Fax T_VA32 null,
Address T_VA128 null,
Zip T_VA16 null,
TaxNo T_VA32 null,
BankName T_VA64 null,
BankAccNo T_VA32 null,
EmpID T_INTEGER null,
CreditLimit T_MONEY not null default 0,
TradBala T_MONEY not null default 0,
PreBala T_MONEY not null default 0,
Closed T_BYTE not null default 0,
Remark T_VA255 null,
constraint PK_T_Trader primary key (KeyID)
)

create table T_GoodsType
(
KeyID T_KEYID not null,
Code T_VA16 null,
Name T_VA64 null,
ParentID T_INTEGER null,
SubGpID T_INTEGER null,
Closed T_BYTE not null default 0,
constraint PK_T_GoodsType primary key (KeyID)
)

create table T_GoodsSubGp
(
KeyID T_KEYID not null,
Code T_VA16 null,
Name T_VA64 null,
GdAttrID T_INTEGER null,
SRSubID T_INTEGER not null default 0,
CBSubID T_INTEGER not null default 0,
CHSubID T_INTEGER not null default 0,
WTSubID T_INTEGER not null default 0,
TZSubID T_INTEGER not null default 0,
ZPSubID T_INTEGER not null default 0,
Closed T_BYTE not null default 0,
constraint PK_T_GoodsSubGp primary key (KeyID)
)

create table T_Goods
(
KeyID T_KEYID not null,
Code T_VA32 null,
Name T_VA128 null,
Spec T_VA64 null,
Unit T_VA16 null,
HelpCode T_VA32 null,
BarCode T_VA32 null,
GoodsTypeID T_INTEGER null,
BrandID T_INTEGER null,
SubGpID T_INTEGER null,
TaxRate T_RATE null,
InPrice T_PRICE not null default 0,
SalePrice T_PRICE not null default 0,
GdInitPrc T_PRICE not null default 0,
Closed T_BYTE not null default 0,
Remark T_VA255 null,
constraint PK_T_Goods primary key (KeyID)
)

create index IX_T_Goods_Code on T_Goods (Code)

create table T_GoodsGrp
(
KeyID T_KEYID not null,
GoodsID T_INTEGER not null,
PartGoodsID T_INTEGER not null,
Qty T_QTY not null default 1,
Remark T_VA255 null,
constraint PK_T_GoodsGrp primary key (KeyID)
)

-- ================================================================ minimal rows

-- The administrator. Creation writes the password typed in the wizard over the
-- empty one; the account manager's password checks read it here.
insert into T_Operator (KeyID, Code, Name, Password, DeptID, BoAdmin, Closed, Remark) values (1, '001', N'系统管理员', '', null, 1, 0, N'账套管理员，拥有全部权限')

insert into CW_RptType (KeyID, Name) values (1, N'资产负债表')
insert into CW_RptType (KeyID, Name) values (101, N'利润表')
insert into CW_RptType (KeyID, Name) values (401, N'现金流量表')

-- Cash-flow items; the report formats of the template name them by key.
insert into CW_CashFlow (KeyID, Code, Name, IOTag, Activity, Closed) values (1, '0101', N'销售商品、提供劳务收到的现金', 1, 1, 0)
insert into CW_CashFlow (KeyID, Code, Name, IOTag, Activity, Closed) values (2, '0102', N'收到的税费返还', 1, 1, 0)
insert into CW_CashFlow (KeyID, Code, Name, IOTag, Activity, Closed) values (3, '0103', N'收到其他与经营活动有关的现金', 1, 1, 0)
insert into CW_CashFlow (KeyID, Code, Name, IOTag, Activity, Closed) values (4, '0104', N'购买商品、接受劳务支付的现金', 2, 1, 0)
insert into CW_CashFlow (KeyID, Code, Name, IOTag, Activity, Closed) values (5, '0105', N'支付给职工以及为职工支付的现金', 2, 1, 0)
insert into CW_CashFlow (KeyID, Code, Name, IOTag, Activity, Closed) values (6, '0106', N'支付的各项税费', 2, 1, 0)
insert into CW_CashFlow (KeyID, Code, Name, IOTag, Activity, Closed) values (7, '0107', N'支付其他与经营活动有关的现金', 2, 1, 0)
insert into CW_CashFlow (KeyID, Code, Name, IOTag, Activity, Closed) values (8, '0201', N'收回投资收到的现金', 1, 2, 0)
insert into CW_CashFlow (KeyID, Code, Name, IOTag, Activity, Closed) values (9, '0202', N'取得投资收益收到的现金', 1, 2, 0)
insert into CW_CashFlow (KeyID, Code, Name, IOTag, Activity, Closed) values (10, '0203', N'处置固定资产、无形资产和其他长期资产收回的现金净额', 1, 2, 0)
insert into CW_CashFlow (KeyID, Code, Name, IOTag, Activity, Closed) values (11, '0204', N'处置子公司及其他营业单位收到的现金净额', 1, 2, 0)
insert into CW_CashFlow (KeyID, Code, Name, IOTag, Activity, Closed) values (12, '0205', N'收到其他与投资活动有关的现金', 1, 2, 0)
insert into CW_CashFlow (KeyID, Code, Name, IOTag, Activity, Closed) values (13, '0206', N'购建固定资产、无形资产和其他长期资产支付的现金', 2, 2, 0)
insert into CW_CashFlow (KeyID, Code, Name, IOTag, Activity, Closed) values (14, '0207', N'投资支付的现金', 2, 2, 0)
insert into CW_CashFlow (KeyID, Code, Name, IOTag, Activity, Closed) values (15, '0208', N'取得子公司及其他营业单位支付的现金净额', 2, 2, 0)
insert into CW_CashFlow (KeyID, Code, Name, IOTag, Activity, Closed) values (16, '0209', N'支付其他与投资活动有关的现金', 2, 2, 0)
insert into CW_CashFlow (KeyID, Code, Name, IOTag, Activity, Closed) values (17, '0301', N'吸收投资收到的现金', 1, 3, 0)
insert into CW_CashFlow (KeyID, Code, Name, IOTag, Activity, Closed) values (18, '0302', N'取得借款收到的现金', 1, 3, 0)
insert into CW_CashFlow (KeyID, Code, Name, IOTag, Activity, Closed) values (19, '0303', N'收到其他与筹资活动有关的现金', 1, 3, 0)
insert into CW_CashFlow (KeyID, Code, Name, IOTag, Activity, Closed) values (20, '0304', N'偿还债务支付的现金', 2, 3, 0)
insert into CW_CashFlow (KeyID, Code, Name, IOTag, Activity, Closed) values (21, '0305', N'分配股利、利润支付的现金', 2, 3, 0)
insert into CW_CashFlow (KeyID, Code, Name, IOTag, Activity, Closed) values (22, '0306', N'偿付利息支付的现金', 2, 3, 0)
insert into CW_CashFlow (KeyID, Code, Name, IOTag, Activity, Closed) values (23, '0307', N'支付其他与筹资活动有关的现金', 2, 3, 0)
insert into CW_CashFlow (KeyID, Code, Name, IOTag, Activity, Closed) values (24, '0401', N'汇率变动对现金及现金等价物的影响', 0, 4, 0)

-- Settlement modes.
insert into T_Settle (KeyID, Code, Name, Closed) values (1, '01', N'现金', 0)
insert into T_Settle (KeyID, Code, Name, Closed) values (2, '02', N'现金支票', 0)
insert into T_Settle (KeyID, Code, Name, Closed) values (3, '03', N'转账支票', 0)
insert into T_Settle (KeyID, Code, Name, Closed) values (4, '04', N'银行汇票', 0)
insert into T_Settle (KeyID, Code, Name, Closed) values (5, '05', N'银行本票', 0)
insert into T_Settle (KeyID, Code, Name, Closed) values (6, '06', N'商业承兑汇票', 0)
insert into T_Settle (KeyID, Code, Name, Closed) values (7, '07', N'银行承兑汇票', 0)
insert into T_Settle (KeyID, Code, Name, Closed) values (8, '08', N'电汇', 0)
insert into T_Settle (KeyID, Code, Name, Closed) values (9, '09', N'信汇', 0)
insert into T_Settle (KeyID, Code, Name, Closed) values (10, '10', N'委托收款', 0)
insert into T_Settle (KeyID, Code, Name, Closed) values (11, '11', N'托收承付', 0)
insert into T_Settle (KeyID, Code, Name, Closed) values (12, '12', N'网上银行', 0)
insert into T_Settle (KeyID, Code, Name, Closed) values (13, '13', N'其他', 0)

-- Stock movement kinds. IOTag 1 into stock, 2 out of stock; BoSystem 1 used by the
-- bills themselves and not to be deleted.
insert into T_IOType (KeyID, Code, Name, IOTag, BoSystem, Closed) values (1, '01', N'采购入库', 1, 1, 0)
insert into T_IOType (KeyID, Code, Name, IOTag, BoSystem, Closed) values (2, '02', N'采购退货', 2, 1, 0)
insert into T_IOType (KeyID, Code, Name, IOTag, BoSystem, Closed) values (3, '03', N'销售出库', 2, 1, 0)
insert into T_IOType (KeyID, Code, Name, IOTag, BoSystem, Closed) values (4, '04', N'销售退货', 1, 1, 0)
insert into T_IOType (KeyID, Code, Name, IOTag, BoSystem, Closed) values (5, '05', N'调拨入库', 1, 1, 0)
insert into T_IOType (KeyID, Code, Name, IOTag, BoSystem, Closed) values (6, '06', N'调拨出库', 2, 1, 0)
insert into T_IOType (KeyID, Code, Name, IOTag, BoSystem, Closed) values (7, '07', N'盘盈入库', 1, 1, 0)
insert into T_IOType (KeyID, Code, Name, IOTag, BoSystem, Closed) values (8, '08', N'盘亏出库', 2, 1, 0)
insert into T_IOType (KeyID, Code, Name, IOTag, BoSystem, Closed) values (9, '09', N'报损出库', 2, 1, 0)
insert into T_IOType (KeyID, Code, Name, IOTag, BoSystem, Closed) values (10, '10', N'组装入库', 1, 1, 0)
insert into T_IOType (KeyID, Code, Name, IOTag, BoSystem, Closed) values (11, '11', N'拆卸出库', 2, 1, 0)
insert into T_IOType (KeyID, Code, Name, IOTag, BoSystem, Closed) values (12, '12', N'领用出库', 2, 0, 0)
insert into T_IOType (KeyID, Code, Name, IOTag, BoSystem, Closed) values (13, '13', N'赠品出库', 2, 0, 0)
insert into T_IOType (KeyID, Code, Name, IOTag, BoSystem, Closed) values (14, '14', N'其他入库', 1, 0, 0)
insert into T_IOType (KeyID, Code, Name, IOTag, BoSystem, Closed) values (15, '15', N'其他出库', 2, 0, 0)

-- Kinds of staff.
insert into T_EmpTp (KeyID, Code, Name, Closed) values (1, '01', N'管理人员', 0)
insert into T_EmpTp (KeyID, Code, Name, Closed) values (2, '02', N'销售人员', 0)
insert into T_EmpTp (KeyID, Code, Name, Closed) values (3, '03', N'采购人员', 0)
insert into T_EmpTp (KeyID, Code, Name, Closed) values (4, '04', N'仓库人员', 0)
insert into T_EmpTp (KeyID, Code, Name, Closed) values (5, '05', N'财务人员', 0)

-- Kinds of counterparties.
insert into T_TraderTp (KeyID, Code, Name, Closed) values (1, '01', N'客户', 0)
insert into T_TraderTp (KeyID, Code, Name, Closed) values (2, '02', N'供应商', 0)
insert into T_TraderTp (KeyID, Code, Name, Closed) values (3, '03', N'其他往来单位', 0)

-- Common voucher summaries and their kinds.
insert into T_BriefType (KeyID, Code, Name, Closed) values (1, '01', N'现金业务', 0)
insert into T_BriefType (KeyID, Code, Name, Closed) values (2, '02', N'银行业务', 0)
insert into T_BriefType (KeyID, Code, Name, Closed) values (3, '03', N'往来业务', 0)
insert into T_BriefType (KeyID, Code, Name, Closed) values (4, '04', N'期末转账', 0)
insert into T_Brief (KeyID, BriefTypeID, Code, Name, Closed) values (1, 1, '001', N'提取现金', 0)
insert into T_Brief (KeyID, BriefTypeID, Code, Name, Closed) values (2, 1, '002', N'报销差旅费', 0)
insert into T_Brief (KeyID, BriefTypeID, Code, Name, Closed) values (3, 1, '003', N'支付办公费', 0)
insert into T_Brief (KeyID, BriefTypeID, Code, Name, Closed) values (4, 2, '004', N'现金存入银行', 0)
insert into T_Brief (KeyID, BriefTypeID, Code, Name, Closed) values (5, 2, '005', N'支付银行手续费', 0)
insert into T_Brief (KeyID, BriefTypeID, Code, Name, Closed) values (6, 2, '006', N'收到银行存款利息', 0)
insert into T_Brief (KeyID, BriefTypeID, Code, Name, Closed) values (7, 2, '007', N'缴纳增值税', 0)
insert into T_Brief (KeyID, BriefTypeID, Code, Name, Closed) values (8, 3, '008', N'收到货款', 0)
insert into T_Brief (KeyID, BriefTypeID, Code, Name, Closed) values (9, 3, '009', N'支付货款', 0)
insert into T_Brief (KeyID, BriefTypeID, Code, Name, Closed) values (10, 3, '010', N'预收货款', 0)
insert into T_Brief (KeyID, BriefTypeID, Code, Name, Closed) values (11, 3, '011', N'预付货款', 0)
insert into T_Brief (KeyID, BriefTypeID, Code, Name, Closed) values (12, 4, '012', N'计提本月工资', 0)
insert into T_Brief (KeyID, BriefTypeID, Code, Name, Closed) values (13, 4, '013', N'计提本月折旧', 0)
insert into T_Brief (KeyID, BriefTypeID, Code, Name, Closed) values (14, 4, '014', N'结转销售成本', 0)
insert into T_Brief (KeyID, BriefTypeID, Code, Name, Closed) values (15, 4, '015', N'计提城市维护建设税及教育费附加', 0)
insert into T_Brief (KeyID, BriefTypeID, Code, Name, Closed) values (16, 4, '016', N'结转本期损益', 0)
