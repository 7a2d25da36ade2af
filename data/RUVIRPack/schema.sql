-- Template database RUVIRPack: its own tables (the charts and the report formats).
-- Order: types.sql, this file, reference-tables.sql, then the data files of RUVIRPack/
-- (see build-order.txt).  Account-set creation copies from these tables by name; the
-- reference-data tables it shares with every account set are in reference-tables.sql.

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
