-- Smoke test of the template against the empty set: the copies that account-set
-- creation makes from RUVIRPack, written out by hand (the wizard's script library is
-- the real thing; this only proves that the tables and columns fit).
-- Run in a database built from types.sql and RUVIRTemp.sql, on an instance that
-- holds RUVIRPack, e.g.:
--   ruvir-sqlcmd -S . -U sa -P ... -Q "create database [RUVIR_T1]"
--   ruvir-sqlcmd ... -d RUVIR_T1 -i data/types.sql ; ... -i data/RUVIRTemp.sql
--   ruvir-sqlcmd ... -d RUVIR_T1 -i data/tools/creation-smoke.sql -b
-- Afterwards: 149 subjects, 24 templates, 55 privileges, 63 dictionary entries;
-- subjects 36, 37, 197, 202, 209, 210, 211, 222 are 在库商品, 委托代销商品, 主营业务收入,
-- 其他业务收入, 营业外收入, 主营业务成本, 其他业务成本, 销售费用.
insert into T_TempFile(KeyID,TypeName,TempName,TempFile,Remark,Version,EditDate) select KeyID,TypeName,TempName,TempFile,Remark,Version,EditDate from [RUVIRPack]..T_TempFile
insert into T_PrivGrp (KeyID, Code, Name, Remark, ParentID) select KeyID, Code, Name, Remark, ParentID from RUVIRPack.dbo.T_PrivGrp where KeyID not in (select KeyID from T_PrivGrp)
insert into T_Priv (KeyID, Code, Name, PrivGrpID, ActionName, PrivMask, Remark, UserNo) select KeyID, Code, Name, PrivGrpID, ActionName, PrivMask, Remark, 0 from RUVIRPack.dbo.T_Priv where KeyID not in (select KeyID from T_Priv)
delete from MW_BillForm
insert into MW_BillForm (KeyID, BillType, BillName, ColCount, CtrlLeft, CtrlTop, RowSpacing, ColSpacing, CtrlWidth, BoDefault, LayoutName, FormName, FrozenCols) select KeyID, BillType, BillName, ColCount, CtrlLeft, CtrlTop, RowSpacing, ColSpacing, CtrlWidth, BoDefault, LayoutName, FormName, FrozenCols from RUVIRPack.dbo.MW_BillForm
delete from MW_BillFormS
insert into MW_BillFormS (KeyID, CtrlNo, CtrlPos, OrderNo, CtrlType, CtrlState, FieldType, FieldName, DefTitle, UDTitle, RowNo, ColNo, DefWidth, UDWidth, DefVisible, BoVisible, MustVisible, BoNotNull) select KeyID, CtrlNo, CtrlPos, OrderNo, CtrlType, CtrlState, FieldType, FieldName, DefTitle, UDTitle, RowNo, ColNo, DefWidth, UDWidth, DefVisible, BoVisible, MustVisible, BoNotNull from RUVIRPack.dbo.MW_BillFormS
delete from T_BillType
delete from T_BillTypeS
insert into T_BillType select * from RUVIRPack..T_BillType
insert into T_BillTypeS select * from RUVIRPack..T_BillTypeS
insert into CW_VouWord(KeyID,Code,Name,Closed)  values(1,'0001',N'记',0)
delete from CW_Subject
delete from CW_SubLen
insert into CW_Subject (KeyID, Code, Name, MoneyID, BoDebit, BoEnd, Property, HoldSub, Grade, BoWaibi, BoSign, BoFlow, BoDept, BoEmp, BoObject, BoTrader, BoGoods, BoQty, Closed, BoPLSub, BoOften) select KeyID, substring(Code,1,4)+substring(Code,5+3-3,3)+substring(Code,8+3-3,3), Name, 1, BoDebit, BoEnd, Property, HoldSub, 1, 0,0,0,0,0,0,0,0,0,0, BoPLSub, 0 from RUVIRPack..CW_SubTemp where SubKind=3
update CW_Subject set Grade=2 where Len(Code)=7
update CW_Subject set Grade=3 where Len(Code)=10
insert into CW_SubLen(KeyID,SubLen1,SubLen2,SubLen3,SubLen4,SubLen5,SubLen6) values(1,4,7,10,13,16,19)
insert into T_GoodsSubGp (KeyID, Code, Name, GdAttrID, SRSubID, CBSubID, CHSubID, WTSubID, TZSubID, ZPSubID, Closed) values (5, '0001', N'库存商品类', 5, 197, 210, 36, 37, 209, 222, 0)
insert into T_GoodsSubGp (KeyID, Code, Name, GdAttrID, SRSubID, CBSubID, Closed) values (11, '0002', N'服务劳务类', 11, 202, 211, 0)
delete from T_DictType
delete from T_Dict
insert into T_DictType select * from RUVIRPack..T_DictType
insert into T_Dict select * from RUVIRPack..T_Dict
insert into CW_BSheet (KeyID, RptTypeID, SequNo, OrderNo, Name, RowNo, LRTag, CalcKind) select KeyID, RptTypeID, SequNo, OrderNo, Name, RowNo, LRTag, CalcKind from RUVIRPack..CW_BSheet where SubKind=3 and RptTypeID=1
insert into CW_BSheetS (KeyID, SecID, SubID, SequNo, ZJTag, DCTag) select KeyID, SecID, SubID, SequNo, ZJTag, DCTag from RUVIRPack..CW_BSheetS where SubKind=3 and KeyID in (select KeyID from RUVIRPack..CW_BSheet where SubKind=3 and RptTypeID=1)
insert into CW_Sheet (KeyID, RptTypeID, Name, SequNo, OrderNo, RowNo, LRTag, CalcKind, FixValue) select KeyID, RptTypeID, Name, SequNo, OrderNo, RowNo, LRTag, CalcKind, FixValue from RUVIRPack..CW_Sheet where SubKind=3 and RptTypeID=101
insert into CW_SheetS (KeyID, SecID, YMTag, ZJTag, FDTypeID, SubID, SequNo, FixValue) select KeyID, SecID, YMTag, ZJTag, FDTypeID, SubID, SequNo, FixValue from RUVIRPack..CW_SheetS where SubKind=3 and KeyID in (select KeyID from RUVIRPack..CW_Sheet where SubKind=3 and RptTypeID=101)
insert into CW_Sheet (KeyID, RptTypeID, Name, SequNo, OrderNo, RowNo, LRTag, CalcKind, FixValue) select KeyID, RptTypeID, Name, SequNo, OrderNo, RowNo, LRTag, CalcKind, FixValue from RUVIRPack..CW_Sheet where SubKind=0 and RptTypeID=401
insert into CW_SheetC (KeyID, SecID, ZJTag, CashFlowID, SequNo, FixValue, IOTag) select KeyID, SecID, ZJTag, CashFlowID, SequNo, FixValue, IOTag from RUVIRPack..CW_SheetC where SubKind=0 and KeyID in (select KeyID from RUVIRPack..CW_Sheet where SubKind=0 and RptTypeID=401)
insert into CW_BSheet (KeyID, RptTypeID, SequNo, OrderNo, Name, RowNo, LRTag, CalcKind) select KeyID, RptTypeID, SequNo, OrderNo, Name, RowNo, LRTag, CalcKind from RUVIRPack..CW_BSheet where SubKind=2 and RptTypeID=1
insert into CW_BSheetS (KeyID, SecID, SubID, SequNo, ZJTag, DCTag) select A.KeyID, A.SecID, (select B.KeyID from CW_Subject B where B.Code=A.SubCode), A.SequNo, A.ZJTag, A.DCTag from RUVIRPack..CW_BSheetS A where A.SubKind=2 and A.KeyID in (select KeyID from RUVIRPack..CW_BSheet where SubKind=2 and RptTypeID=1)
