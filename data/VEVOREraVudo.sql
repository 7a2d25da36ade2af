-- Catalogue database VEVOREraVudo.
-- Order: types.sql, then this file.
-- Holds the list of account sets, the login log, the template version rows and
-- the catalogue's own name/value options.

-- The list of account sets. The sample row (KeyID 1, 'Sample') is inserted by the
-- server's first run, not here.
create table AccList
(
KeyID T_KEYID not null,
DBName T_VA32 null,
AccName T_VA255 null,
DelFlag T_BYTE not null default 0,
ShareCount T_INTEGER not null default 0,
LockFlag T_BYTE not null default 0,
constraint PK_AccList primary key (KeyID)
)

create index IX_AccList_DBName on AccList (DBName)

-- Template and structure versions. No "PKV" row: a freshly restored catalogue
-- counts as template version PKV090101, so the first start replaces the template
-- and records PKV140101.
create table DBVersion
(
KeyID T_KEYID not null,
Version T_VA32 not null,
ReleaseDate T_DATETIME null,
Remark T_VA255 null,
constraint PK_DBVersion primary key (KeyID)
)

insert into DBVersion (KeyID, Version, ReleaseDate, Remark) values (1, 'SQLASV070801', '20070801', N'账套集数据库结构版本')

-- Name/value options of the catalogue. A row named "RUVIR_" + code would hold a
-- copy of that set's administrator password; none is shipped, so the password is
-- read from the set's own T_Operator.
create table T_Options
(
KeyID T_KEYID not null,
Name T_VA64 not null,
TxtValue T_VA1024 null,
constraint PK_T_Options primary key (KeyID)
)

-- The login log, exactly as the server data module carries its creation script.
--SQLASV070701
if not exists
(select 1 from sysobjects where id = object_id('T_ClientLog') and type = 'U')
begin
create table T_ClientLog
(
KeyID T_KEYID not null,
MashineIP T_VA64 null,
MashineName T_VA255 null,
ConnectPort T_INTEGER null,
DBName T_VA32 null,
AccName T_VA255 null,
LoginUser T_VA64 null,
LoginTime T_DATETIME null,
LogoutTime T_DATETIME null,
Closed T_BYTE not null,
constraint PK_T_CLIENTLOG primary key  (KeyID)
)
end
;
--SQLASV070801
