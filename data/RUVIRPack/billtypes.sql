-- Bill types of the template and the bills each can be drawn from. Written by data/tools/make_refdata.py; edit there.
-- BillClass 1 purchase, 2 sales, 3 stock, 4 funds, 5 income and expenses; StockTag 0 none,
-- 1 into stock, 2 out of stock, 3 both; FundTag 0 none, 1 money in, 2 money out.
-- Prefix begins the bill numbers. Creation replaces a set's rows by these.
-- Run in the template and in the sample set RUVIR_Sample (see data/build-order.txt).
insert into T_BillType (KeyID, Code, Name, Prefix, BillClass, StockTag, FundTag, BoUsed, Remark) values (1, '01', N'采购订单', 'CD', 1, 0, 0, 1, null)
insert into T_BillType (KeyID, Code, Name, Prefix, BillClass, StockTag, FundTag, BoUsed, Remark) values (2, '02', N'采购入库单', 'JH', 1, 1, 0, 1, null)
insert into T_BillType (KeyID, Code, Name, Prefix, BillClass, StockTag, FundTag, BoUsed, Remark) values (3, '03', N'采购退货单', 'JT', 1, 2, 0, 1, null)
insert into T_BillType (KeyID, Code, Name, Prefix, BillClass, StockTag, FundTag, BoUsed, Remark) values (4, '04', N'销售订单', 'XD', 2, 0, 0, 1, null)
insert into T_BillType (KeyID, Code, Name, Prefix, BillClass, StockTag, FundTag, BoUsed, Remark) values (5, '05', N'销售出库单', 'XS', 2, 2, 0, 1, null)
insert into T_BillType (KeyID, Code, Name, Prefix, BillClass, StockTag, FundTag, BoUsed, Remark) values (6, '06', N'销售退货单', 'XT', 2, 1, 0, 1, null)
insert into T_BillType (KeyID, Code, Name, Prefix, BillClass, StockTag, FundTag, BoUsed, Remark) values (7, '07', N'调拨单', 'DB', 3, 3, 0, 1, null)
insert into T_BillType (KeyID, Code, Name, Prefix, BillClass, StockTag, FundTag, BoUsed, Remark) values (8, '08', N'盘点单', 'PD', 3, 3, 0, 1, null)
insert into T_BillType (KeyID, Code, Name, Prefix, BillClass, StockTag, FundTag, BoUsed, Remark) values (9, '09', N'报损单', 'BS', 3, 2, 0, 1, null)
insert into T_BillType (KeyID, Code, Name, Prefix, BillClass, StockTag, FundTag, BoUsed, Remark) values (10, '10', N'其他入库单', 'QR', 3, 1, 0, 1, null)
insert into T_BillType (KeyID, Code, Name, Prefix, BillClass, StockTag, FundTag, BoUsed, Remark) values (11, '11', N'其他出库单', 'QC', 3, 2, 0, 1, null)
insert into T_BillType (KeyID, Code, Name, Prefix, BillClass, StockTag, FundTag, BoUsed, Remark) values (12, '12', N'组装拆卸单', 'ZC', 3, 3, 0, 1, null)
insert into T_BillType (KeyID, Code, Name, Prefix, BillClass, StockTag, FundTag, BoUsed, Remark) values (13, '13', N'成本调整单', 'TJ', 3, 0, 0, 1, null)
insert into T_BillType (KeyID, Code, Name, Prefix, BillClass, StockTag, FundTag, BoUsed, Remark) values (14, '14', N'收款单', 'SK', 4, 0, 1, 1, null)
insert into T_BillType (KeyID, Code, Name, Prefix, BillClass, StockTag, FundTag, BoUsed, Remark) values (15, '15', N'付款单', 'FK', 4, 0, 2, 1, null)
insert into T_BillType (KeyID, Code, Name, Prefix, BillClass, StockTag, FundTag, BoUsed, Remark) values (16, '16', N'费用单', 'FY', 5, 0, 2, 1, null)
insert into T_BillType (KeyID, Code, Name, Prefix, BillClass, StockTag, FundTag, BoUsed, Remark) values (17, '17', N'其他收入单', 'QS', 5, 0, 1, 1, null)
insert into T_BillType (KeyID, Code, Name, Prefix, BillClass, StockTag, FundTag, BoUsed, Remark) values (18, '18', N'资金调拨单', 'ZJ', 4, 0, 0, 1, null)

-- bills drawn from other bills
insert into T_BillTypeS (KeyID, BillTypeID, SrcBillTypeID, SequNo, Remark) values (1, 2, 1, 1, null)
insert into T_BillTypeS (KeyID, BillTypeID, SrcBillTypeID, SequNo, Remark) values (2, 3, 2, 1, null)
insert into T_BillTypeS (KeyID, BillTypeID, SrcBillTypeID, SequNo, Remark) values (3, 5, 4, 1, null)
insert into T_BillTypeS (KeyID, BillTypeID, SrcBillTypeID, SequNo, Remark) values (4, 6, 5, 1, null)
insert into T_BillTypeS (KeyID, BillTypeID, SrcBillTypeID, SequNo, Remark) values (5, 14, 5, 1, null)
insert into T_BillTypeS (KeyID, BillTypeID, SrcBillTypeID, SequNo, Remark) values (6, 14, 4, 2, null)
insert into T_BillTypeS (KeyID, BillTypeID, SrcBillTypeID, SequNo, Remark) values (7, 15, 2, 1, null)
insert into T_BillTypeS (KeyID, BillTypeID, SrcBillTypeID, SequNo, Remark) values (8, 15, 1, 2, null)
insert into T_BillTypeS (KeyID, BillTypeID, SrcBillTypeID, SequNo, Remark) values (9, 9, 8, 1, null)
insert into T_BillTypeS (KeyID, BillTypeID, SrcBillTypeID, SequNo, Remark) values (10, 10, 8, 1, null)
insert into T_BillTypeS (KeyID, BillTypeID, SrcBillTypeID, SequNo, Remark) values (11, 11, 8, 1, null)
