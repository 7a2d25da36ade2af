-- The reference-data tables that the template RUVIRPack and every account set share.
-- Account-set creation copies them from the template, T_BillType, T_BillTypeS,
-- T_DictType and T_Dict with "select *", so both kinds of database build them from
-- this one definition.  Order: after types.sql (see build-order.txt).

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
