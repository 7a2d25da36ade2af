if not exists
(select 1 from sysobjects where id = object_id('T_ClientLog') and type = 'U')
begin
create table T_ClientLog (KeyID int not null, N T_VA64 null, constraint PK_T primary key (KeyID))
end
;
