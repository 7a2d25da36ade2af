-- The script library of account-set creation.
--
-- Each section lies strictly between its two marker lines. Words beginning with two number
-- signs are placeholders, filled before a section runs; each value is written for where it
-- stands (inside a quoted literal, inside a bracketed name, or as it is). Sections run
-- statement by statement end every statement group with a line holding only a semicolon.
-- Names without a database prefix are tables of the connection's current database, the
-- new account set, except in CreateAccSet, which runs on the catalogue connection.
-- Lines end in CR LF. Comments inside sections hold no quote characters.

-- Restores the empty-set backup as the new database and names its logical files after it.
--CreateAccSetA
use master
restore database [##DBName]
from disk = '##MDKFile'
with move 'RUVIRTemp' to '##MDFFile',
     move 'RUVIRTemp_Log' to '##LDFFile', Replace

use master
alter Database [##DBName]
modify file (name=[RUVIRTemp],NewName=[##DBName])

use master
alter Database [##DBName]
modify file (name=[RUVIRTemp_log],NewName=[##DBName_log])

use VEVOREraVudo
--CreateAccSetB

-- The chart of one kind from the template, codes laid out to the chosen level lengths.
--SubjectA
delete from CW_Subject
delete from CW_SubLen
insert into CW_Subject(KeyID,Code,Name,MoneyID,BoDebit,BoEnd,Property,HoldSub,Grade,
  BoWaibi,BoSign,BoFlow,BoDept,BoEmp,BoObject,BoTrader,BoGoods,BoQty,Closed,BoPLSub,BoOften)
select KeyID,
  substring(Code,1,4)
  + case when ##Lev2<=3 then substring(Code,5+3-##Lev2,##Lev2)
         when len(Code)>4 then replicate('0',##Lev2-3)+substring(Code,5,3)
         else '' end
  + case when ##Lev3<=3 then substring(Code,8+3-##Lev3,##Lev3)
         when len(Code)>7 then replicate('0',##Lev3-3)+substring(Code,8,3)
         else '' end,
  Name,1,BoDebit,BoEnd,Property,HoldSub,
  case len(Code) when 4 then 1 when 7 then 2 else 3 end,
  0,0,0,0,0,0,0,0,0,0,BoPLSub,0
from RUVIRPack..CW_SubTemp
where SubKind=##SubKind
--SubjectB

-- The chart of a source set, with its level lengths; role markers repaired for charts
-- without them (subject 130 marked 3131: the 2001 chart; subject 171: the 2006 chart).
--SubjectC
delete from CW_Subject
delete from CW_SubLen
insert into CW_SubType(KeyID,Code,Name,Closed)
select KeyID,Code,Name,Closed
from [##DBName]..CW_SubType
;
insert into CW_Subject(KeyID,Code,HelpCode,Name,SubTypeID,BoDebit,BoEnd,BoWaibi,MoneyID,
  BoSign,BoFlow,BoDept,BoEmp,BoObject,BoTrader,BoGoods,BoQty,Measure,Property,HoldSub,Grade,
  Closed,BoPLSub,BoOften)
select KeyID,Code,HelpCode,Name,SubTypeID,BoDebit,BoEnd,BoWaibi,MoneyID,
  BoSign,BoFlow,BoDept,BoEmp,BoObject,BoTrader,BoGoods,BoQty,Measure,Property,HoldSub,Grade,
  Closed,BoPLSub,BoOften
from [##DBName]..CW_Subject
;
insert into CW_SubLen(KeyID,SubLen1,SubLen2,SubLen3,SubLen4,SubLen5,SubLen6)
select KeyID,SubLen1,SubLen2,SubLen3,SubLen4,SubLen5,SubLen6
from [##DBName]..CW_SubLen
;
update T_Options set TxtValue=(select TxtValue from [##DBName]..T_Options
  where Name='SubGrade1') where Name='SubGrade1'
update T_Options set TxtValue=(select TxtValue from [##DBName]..T_Options
  where Name='SubGrade2') where Name='SubGrade2'
update T_Options set TxtValue=(select TxtValue from [##DBName]..T_Options
  where Name='SubGrade3') where Name='SubGrade3'
update T_Options set TxtValue=(select TxtValue from [##DBName]..T_Options
  where Name='SubGrade4') where Name='SubGrade4'
update T_Options set TxtValue=(select TxtValue from [##DBName]..T_Options
  where Name='SubGrade5') where Name='SubGrade5'
update T_Options set TxtValue=(select TxtValue from [##DBName]..T_Options
  where Name='SubGrade6') where Name='SubGrade6'
;
if not exists (select 1 from CW_Subject where HoldSub=1131)
begin
  if exists (select 1 from CW_Subject where KeyID=130 and HoldSub=3131)
    update A set HoldSub=T.HoldSub
    from CW_Subject A inner join RUVIRPack..CW_SubTemp T on T.KeyID=A.KeyID
    where T.SubKind=0 and T.HoldSub>0 and T.HoldSub<>A.HoldSub
  if exists (select 1 from CW_Subject where KeyID=171 and HoldSub=3131)
    update A set HoldSub=T.HoldSub
    from CW_Subject A inner join RUVIRPack..CW_SubTemp T on T.KeyID=A.KeyID
    where T.SubKind=2 and T.HoldSub>0 and T.HoldSub<>A.HoldSub
end
;
--SubjectD

-- Report formats for a chart of the 2006 type: balance sheet and income statement of kind 2,
-- cash-flow statement of kind 0; detail rows linked to the new set's subjects by code.
--ReportC
insert into CW_BSheet(KeyID,RptTypeID,SequNo,OrderNo,Name,RowNo,LRTag,CalcKind)
select KeyID,RptTypeID,SequNo,OrderNo,Name,RowNo,LRTag,CalcKind
from RUVIRPack..CW_BSheet
where SubKind=2 and RptTypeID=1

insert into CW_BSheetS(KeyID,SecID,SubID,SequNo,ZJTag,DCTag)
select A.KeyID,A.SecID,(select B.KeyID from CW_Subject B where B.Code=A.SubCode),
  A.SequNo,A.ZJTag,A.DCTag
from RUVIRPack..CW_BSheetS A
where A.SubKind=2
  and A.KeyID in (select KeyID from RUVIRPack..CW_BSheet where SubKind=2 and RptTypeID=1)

insert into CW_Sheet(KeyID,RptTypeID,Name,SequNo,OrderNo,RowNo,LRTag,CalcKind,FixValue)
select KeyID,RptTypeID,Name,SequNo,OrderNo,RowNo,LRTag,CalcKind,FixValue
from RUVIRPack..CW_Sheet
where SubKind=2 and RptTypeID=101

insert into CW_SheetS(KeyID,SecID,YMTag,ZJTag,FDTypeID,SubID,SequNo,FixValue)
select A.KeyID,A.SecID,A.YMTag,A.ZJTag,A.FDTypeID,
  (select B.KeyID from CW_Subject B where B.Code=A.SubCode),A.SequNo,A.FixValue
from RUVIRPack..CW_SheetS A
where A.SubKind=2
  and A.KeyID in (select KeyID from RUVIRPack..CW_Sheet where SubKind=2 and RptTypeID=101)

insert into CW_Sheet(KeyID,RptTypeID,Name,SequNo,OrderNo,RowNo,LRTag,CalcKind,FixValue)
select KeyID,RptTypeID,Name,SequNo,OrderNo,RowNo,LRTag,CalcKind,FixValue
from RUVIRPack..CW_Sheet
where SubKind=0 and RptTypeID=401

insert into CW_SheetS(KeyID,SecID,YMTag,ZJTag,FDTypeID,SubID,SequNo,FixValue)
select A.KeyID,A.SecID,A.YMTag,A.ZJTag,A.FDTypeID,
  (select B.KeyID from CW_Subject B where B.Code=A.SubCode),A.SequNo,A.FixValue
from RUVIRPack..CW_SheetS A
where A.SubKind=0
  and A.KeyID in (select KeyID from RUVIRPack..CW_Sheet where SubKind=0 and RptTypeID=401)

insert into CW_SheetC(KeyID,SecID,ZJTag,CashFlowID,SequNo,FixValue,IOTag)
select KeyID,SecID,ZJTag,CashFlowID,SequNo,FixValue,IOTag
from RUVIRPack..CW_SheetC
where SubKind=0
  and KeyID in (select KeyID from RUVIRPack..CW_Sheet where SubKind=0 and RptTypeID=401)
--ReportD

-- Report formats of the 2013 small-enterprise chart (kind 3), with the template subject keys.
--ReportE
insert into CW_BSheet(KeyID,RptTypeID,SequNo,OrderNo,Name,RowNo,LRTag,CalcKind)
select KeyID,RptTypeID,SequNo,OrderNo,Name,RowNo,LRTag,CalcKind
from RUVIRPack..CW_BSheet
where SubKind=3 and RptTypeID=1

insert into CW_BSheetS(KeyID,SecID,SubID,SequNo,ZJTag,DCTag)
select KeyID,SecID,SubID,SequNo,ZJTag,DCTag
from RUVIRPack..CW_BSheetS
where SubKind=3
  and KeyID in (select KeyID from RUVIRPack..CW_BSheet where SubKind=3 and RptTypeID=1)

insert into CW_Sheet(KeyID,RptTypeID,Name,SequNo,OrderNo,RowNo,LRTag,CalcKind,FixValue)
select KeyID,RptTypeID,Name,SequNo,OrderNo,RowNo,LRTag,CalcKind,FixValue
from RUVIRPack..CW_Sheet
where SubKind=3 and RptTypeID=101

insert into CW_SheetS(KeyID,SecID,YMTag,ZJTag,FDTypeID,SubID,SequNo,FixValue)
select KeyID,SecID,YMTag,ZJTag,FDTypeID,SubID,SequNo,FixValue
from RUVIRPack..CW_SheetS
where SubKind=3
  and KeyID in (select KeyID from RUVIRPack..CW_Sheet where SubKind=3 and RptTypeID=101)

insert into CW_Sheet(KeyID,RptTypeID,Name,SequNo,OrderNo,RowNo,LRTag,CalcKind,FixValue)
select KeyID,RptTypeID,Name,SequNo,OrderNo,RowNo,LRTag,CalcKind,FixValue
from RUVIRPack..CW_Sheet
where SubKind=3 and RptTypeID=401

insert into CW_SheetS(KeyID,SecID,YMTag,ZJTag,FDTypeID,SubID,SequNo,FixValue)
select KeyID,SecID,YMTag,ZJTag,FDTypeID,SubID,SequNo,FixValue
from RUVIRPack..CW_SheetS
where SubKind=3
  and KeyID in (select KeyID from RUVIRPack..CW_Sheet where SubKind=3 and RptTypeID=401)

insert into CW_SheetC(KeyID,SecID,ZJTag,CashFlowID,SequNo,FixValue,IOTag)
select KeyID,SecID,ZJTag,CashFlowID,SequNo,FixValue,IOTag
from RUVIRPack..CW_SheetC
where SubKind=3
  and KeyID in (select KeyID from RUVIRPack..CW_Sheet where SubKind=3 and RptTypeID=401)
--ReportF

-- The privilege groups and privileges of the template that the set lacks.
--Priv_A
insert into T_PrivGrp(KeyID,Code,Name,Remark,ParentID)
select KeyID,Code,Name,Remark,ParentID
from RUVIRPack.dbo.T_PrivGrp
where KeyID not in (select KeyID from T_PrivGrp)

insert into T_Priv(KeyID,Code,Name,PrivGrpID,ActionName,PrivMask,Remark,UserNo)
select KeyID,Code,Name,PrivGrpID,ActionName,PrivMask,Remark,0
from RUVIRPack.dbo.T_Priv
where KeyID not in (select KeyID from T_Priv)
--Priv_B

-- The bill layouts of the template.
--BillForm_A
delete from MW_BillForm
insert into MW_BillForm(KeyID,BillType,BillName,ColCount,CtrlLeft,CtrlTop,RowSpacing,
  ColSpacing,CtrlWidth,BoDefault,LayoutName,FormName,FrozenCols)
select KeyID,BillType,BillName,ColCount,CtrlLeft,CtrlTop,RowSpacing,
  ColSpacing,CtrlWidth,BoDefault,LayoutName,FormName,FrozenCols
from RUVIRPack.dbo.MW_BillForm

delete from MW_BillFormS
insert into MW_BillFormS(KeyID,CtrlNo,CtrlPos,OrderNo,CtrlType,CtrlState,FieldType,FieldName,
  DefTitle,UDTitle,RowNo,ColNo,DefWidth,UDWidth,DefVisible,BoVisible,MustVisible,BoNotNull)
select KeyID,CtrlNo,CtrlPos,OrderNo,CtrlType,CtrlState,FieldType,FieldName,
  DefTitle,UDTitle,RowNo,ColNo,DefWidth,UDWidth,DefVisible,BoVisible,MustVisible,BoNotNull
from RUVIRPack.dbo.MW_BillFormS
--BillForm_B

-- The bill types of the template.
--BillType_A
delete from T_BillType
delete from T_BillTypeS
insert into T_BillType select * from RUVIRPack..T_BillType
insert into T_BillTypeS select * from RUVIRPack..T_BillTypeS
--BillType_B

-- The dictionary of the template.
--Dict_A
delete from T_DictType
delete from T_Dict
insert into T_DictType select * from RUVIRPack..T_DictType
insert into T_Dict select * from RUVIRPack..T_Dict
--Dict_B

-- The stock categories of charts other than the 2001 kind; the subject columns hold keys of
-- CW_Subject, columns not named keep their default.
--GdAttrID: 5-'库存商品',11-'服务/劳务',12-'其他收入',13-'其他支出'
--GdSubGp2006_A
insert into T_GoodsSubGp(KeyID,Code,Name,GdAttrID,SRSubID,CBSubID,CHSubID,WTSubID,TZSubID,ZPSubID,Closed)
values(5,'0001','库存商品类',5,197,210,36,37,209,222,0)
insert into T_GoodsSubGp(KeyID,Code,Name,GdAttrID,SRSubID,CBSubID,Closed)
values(11,'0002','服务劳务类',11,202,211,0)
insert into T_GoodsSubGp(KeyID,Code,Name,GdAttrID,SRSubID,CBSubID,Closed)
values(12,'0003','其他收入类',12,202,211,0)
insert into T_GoodsSubGp(KeyID,Code,Name,GdAttrID,SRSubID,CBSubID,Closed)
values(13,'0004','其他支出类',13,202,211,0)
--GdSubGp2006_B

-- The columns one table has both in the new set and in the source set, in the new order.
--Columns_A
select A.Name
from syscolumns A
inner join sysobjects B on B.id=A.id
where B.xtype='U' and B.name='##TableName'
  and A.Name in (select C.Name from [##DBName]..syscolumns C
                 inner join [##DBName]..sysobjects D on D.id=C.id
                 where D.xtype='U' and D.name='##TableName')
order by A.ColID
--Columns_B

-- One table of the source set, over the columns both have.
--CopyTable_A
insert into ##TableName(##FieldList)
select ##FieldList
from [##DBName]..##TableName
--CopyTable_B
