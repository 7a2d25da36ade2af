-- Template database RUVIRPack: its tables.
-- Order: types.sql, this file, then the data files of RUVIRPack/ (see README.md).
-- Account-set creation copies from these tables by name.  T_BillType, T_BillTypeS,
-- T_DictType and T_Dict are copied with "select *" and must keep, in order, the
-- columns of the same tables in RUVIRTemp.sql; the other tables are copied over
-- named columns.

-- Charts of accounts, one per SubKind (0: 2001 system, 2: 2006 standards,
-- 3: 2013 small-enterprise standard).  KeyID becomes the subject's key in a new set.
create table CW_SubTemp
(
KeyID T_KEYID not null,
SubKind T_BYTE not null,
Code T_VA32 not null,
Name T_VA128 not null,
BoDebit T_BYTE not null default 1,
BoEnd T_BYTE not null default 1,
Property T_BYTE null,
HoldSub T_INTEGER not null default 0,
BoPLSub T_BYTE not null default 0,
constraint PK_CW_SubTemp primary key (SubKind, KeyID)
)

create index IX_CW_SubTemp_Code on CW_SubTemp (SubKind, Code)

-- Report formats; the keys are unique over all kinds, so that the formats of two
-- kinds can go into one set.
create table CW_BSheet
(
KeyID T_KEYID not null,
SubKind T_BYTE not null,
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
SubKind T_BYTE not null,
SubID T_INTEGER null,
SubCode T_VA32 null,
SequNo T_INTEGER null,
ZJTag T_BYTE not null default 0,
DCTag T_BYTE not null default 0,
constraint PK_CW_BSheetS primary key (KeyID, SecID)
)

create table CW_Sheet
(
KeyID T_KEYID not null,
SubKind T_BYTE not null,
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
SubKind T_BYTE not null,
YMTag T_BYTE not null default 0,
ZJTag T_BYTE not null default 0,
FDTypeID T_INTEGER null,
SubID T_INTEGER null,
SubCode T_VA32 null,
SequNo T_INTEGER null,
FixValue T_MONEY null default 0,
constraint PK_CW_SheetS primary key (KeyID, SecID)
)

create table CW_SheetC
(
KeyID T_KEYID not null,
SecID T_INTEGER not null,
SubKind T_BYTE not null,
ZJTag T_BYTE not null default 0,
CashFlowID T_INTEGER null,
SequNo T_INTEGER null,
FixValue T_MONEY null default 0,
IOTag T_BYTE not null default 0,
constraint PK_CW_SheetC primary key (KeyID, SecID)
)

-- Privilege groups and privileges; creation adds those a set lacks.
create table T_PrivGrp
(
KeyID T_KEYID not null,
Code T_VA32 null,
Name T_VA64 null,
Remark T_VA255 null,
ParentID T_INTEGER null,
constraint PK_T_PrivGrp primary key (KeyID)
)

create table T_Priv
(
KeyID T_KEYID not null,
Code T_VA32 null,
Name T_VA64 null,
PrivGrpID T_INTEGER null,
ActionName T_VA64 null,
PrivMask T_INTEGER not null default 0,
Remark T_VA255 null,
UserNo T_INTEGER not null default 0,
constraint PK_T_Priv primary key (KeyID)
)

-- Bill layouts; creation replaces a set's layouts by these.
create table MW_BillForm
(
KeyID T_KEYID not null,
BillType T_INTEGER null,
BillName T_VA64 null,
ColCount T_SMALLINT null,
CtrlLeft T_SMALLINT null,
CtrlTop T_SMALLINT null,
RowSpacing T_SMALLINT null,
ColSpacing T_SMALLINT null,
CtrlWidth T_SMALLINT null,
BoDefault T_BYTE not null default 0,
LayoutName T_VA64 null,
FormName T_VA64 null,
FrozenCols T_SMALLINT null,
constraint PK_MW_BillForm primary key (KeyID)
)

create table MW_BillFormS
(
KeyID T_KEYID not null,
CtrlNo T_INTEGER not null,
CtrlPos T_BYTE null,
OrderNo T_INTEGER null,
CtrlType T_BYTE null,
CtrlState T_BYTE null,
FieldType T_BYTE null,
FieldName T_VA64 null,
DefTitle T_VA64 null,
UDTitle T_VA64 null,
RowNo T_SMALLINT null,
ColNo T_SMALLINT null,
DefWidth T_SMALLINT null,
UDWidth T_SMALLINT null,
DefVisible T_BYTE not null default 1,
BoVisible T_BYTE not null default 1,
MustVisible T_BYTE not null default 0,
BoNotNull T_BYTE not null default 0,
constraint PK_MW_BillFormS primary key (KeyID, CtrlNo)
)

-- Bill types and the bills each can be drawn from (copied with "select *").
create table T_BillType
(
KeyID T_KEYID not null,
Code T_VA16 null,
Name T_VA64 null,
Prefix T_VA16 null,
BillClass T_BYTE null,
StockTag T_BYTE not null default 0,
FundTag T_BYTE not null default 0,
BoUsed T_BYTE not null default 1,
Remark T_VA255 null,
constraint PK_T_BillType primary key (KeyID)
)

create table T_BillTypeS
(
KeyID T_KEYID not null,
BillTypeID T_INTEGER not null,
SrcBillTypeID T_INTEGER not null,
SequNo T_INTEGER null,
Remark T_VA255 null,
constraint PK_T_BillTypeS primary key (KeyID)
)

-- The dictionary (copied with "select *").
create table T_DictType
(
KeyID T_KEYID not null,
Code T_VA16 null,
Name T_VA64 null,
BoSystem T_BYTE not null default 0,
Remark T_VA255 null,
constraint PK_T_DictType primary key (KeyID)
)

create table T_Dict
(
KeyID T_KEYID not null,
DictTypeID T_INTEGER not null,
Code T_VA16 null,
Name T_VA64 null,
SequNo T_INTEGER null,
Closed T_BYTE not null default 0,
Remark T_VA255 null,
constraint PK_T_Dict primary key (KeyID)
)

-- Print and report templates; creation appends all of them to the new set.
create table T_TempFile
(
KeyID T_KEYID not null,
TypeName T_VA64 null,
TempName T_VA64 null,
TempFile T_TEXT null,
Remark T_VA255 null,
Version T_VA16 null,
EditDate T_DATETIME null,
constraint PK_T_TempFile primary key (KeyID)
)
