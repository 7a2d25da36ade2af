-- The dictionary of the template: short lists offered in the client's entry fields. Written by data/tools/make_refdata.py; edit there.
-- BoSystem 1: a list the programs rely on (its type may not be deleted).
-- Creation replaces a set's dictionary by this one.
-- Run in the template and in the sample set RUVIR_Sample (see data/build-order.txt).
insert into T_DictType (KeyID, Code, Name, BoSystem, Remark) values (1, '01', N'计量单位', 1, null)
insert into T_DictType (KeyID, Code, Name, BoSystem, Remark) values (2, '02', N'付款期限', 0, null)
insert into T_DictType (KeyID, Code, Name, BoSystem, Remark) values (3, '03', N'运输方式', 0, null)
insert into T_DictType (KeyID, Code, Name, BoSystem, Remark) values (4, '04', N'发票类型', 1, null)
insert into T_DictType (KeyID, Code, Name, BoSystem, Remark) values (5, '05', N'职务', 0, null)
insert into T_DictType (KeyID, Code, Name, BoSystem, Remark) values (6, '06', N'学历', 0, null)
insert into T_DictType (KeyID, Code, Name, BoSystem, Remark) values (7, '07', N'所属行业', 0, null)
insert into T_DictType (KeyID, Code, Name, BoSystem, Remark) values (8, '08', N'客户等级', 0, null)
insert into T_DictType (KeyID, Code, Name, BoSystem, Remark) values (9, '09', N'证件类型', 1, null)
insert into T_DictType (KeyID, Code, Name, BoSystem, Remark) values (10, '10', N'商品产地', 0, null)

-- 计量单位
insert into T_Dict (KeyID, DictTypeID, Code, Name, SequNo, Closed, Remark) values (1, 1, '01', N'个', 1, 0, null)
insert into T_Dict (KeyID, DictTypeID, Code, Name, SequNo, Closed, Remark) values (2, 1, '02', N'件', 2, 0, null)
insert into T_Dict (KeyID, DictTypeID, Code, Name, SequNo, Closed, Remark) values (3, 1, '03', N'台', 3, 0, null)
insert into T_Dict (KeyID, DictTypeID, Code, Name, SequNo, Closed, Remark) values (4, 1, '04', N'套', 4, 0, null)
insert into T_Dict (KeyID, DictTypeID, Code, Name, SequNo, Closed, Remark) values (5, 1, '05', N'箱', 5, 0, null)
insert into T_Dict (KeyID, DictTypeID, Code, Name, SequNo, Closed, Remark) values (6, 1, '06', N'盒', 6, 0, null)
insert into T_Dict (KeyID, DictTypeID, Code, Name, SequNo, Closed, Remark) values (7, 1, '07', N'包', 7, 0, null)
insert into T_Dict (KeyID, DictTypeID, Code, Name, SequNo, Closed, Remark) values (8, 1, '08', N'袋', 8, 0, null)
insert into T_Dict (KeyID, DictTypeID, Code, Name, SequNo, Closed, Remark) values (9, 1, '09', N'瓶', 9, 0, null)
insert into T_Dict (KeyID, DictTypeID, Code, Name, SequNo, Closed, Remark) values (10, 1, '10', N'桶', 10, 0, null)
insert into T_Dict (KeyID, DictTypeID, Code, Name, SequNo, Closed, Remark) values (11, 1, '11', N'支', 11, 0, null)
insert into T_Dict (KeyID, DictTypeID, Code, Name, SequNo, Closed, Remark) values (12, 1, '12', N'只', 12, 0, null)
insert into T_Dict (KeyID, DictTypeID, Code, Name, SequNo, Closed, Remark) values (13, 1, '13', N'张', 13, 0, null)
insert into T_Dict (KeyID, DictTypeID, Code, Name, SequNo, Closed, Remark) values (14, 1, '14', N'本', 14, 0, null)
insert into T_Dict (KeyID, DictTypeID, Code, Name, SequNo, Closed, Remark) values (15, 1, '15', N'卷', 15, 0, null)
insert into T_Dict (KeyID, DictTypeID, Code, Name, SequNo, Closed, Remark) values (16, 1, '16', N'米', 16, 0, null)
insert into T_Dict (KeyID, DictTypeID, Code, Name, SequNo, Closed, Remark) values (17, 1, '17', N'千克', 17, 0, null)
insert into T_Dict (KeyID, DictTypeID, Code, Name, SequNo, Closed, Remark) values (18, 1, '18', N'吨', 18, 0, null)
insert into T_Dict (KeyID, DictTypeID, Code, Name, SequNo, Closed, Remark) values (19, 1, '19', N'升', 19, 0, null)

-- 付款期限
insert into T_Dict (KeyID, DictTypeID, Code, Name, SequNo, Closed, Remark) values (20, 2, '01', N'现款现货', 1, 0, null)
insert into T_Dict (KeyID, DictTypeID, Code, Name, SequNo, Closed, Remark) values (21, 2, '02', N'货到付款', 2, 0, null)
insert into T_Dict (KeyID, DictTypeID, Code, Name, SequNo, Closed, Remark) values (22, 2, '03', N'月结30天', 3, 0, null)
insert into T_Dict (KeyID, DictTypeID, Code, Name, SequNo, Closed, Remark) values (23, 2, '04', N'月结60天', 4, 0, null)
insert into T_Dict (KeyID, DictTypeID, Code, Name, SequNo, Closed, Remark) values (24, 2, '05', N'季度结算', 5, 0, null)

-- 运输方式
insert into T_Dict (KeyID, DictTypeID, Code, Name, SequNo, Closed, Remark) values (25, 3, '01', N'客户自提', 1, 0, null)
insert into T_Dict (KeyID, DictTypeID, Code, Name, SequNo, Closed, Remark) values (26, 3, '02', N'送货上门', 2, 0, null)
insert into T_Dict (KeyID, DictTypeID, Code, Name, SequNo, Closed, Remark) values (27, 3, '03', N'快递', 3, 0, null)
insert into T_Dict (KeyID, DictTypeID, Code, Name, SequNo, Closed, Remark) values (28, 3, '04', N'物流托运', 4, 0, null)
insert into T_Dict (KeyID, DictTypeID, Code, Name, SequNo, Closed, Remark) values (29, 3, '05', N'铁路运输', 5, 0, null)
insert into T_Dict (KeyID, DictTypeID, Code, Name, SequNo, Closed, Remark) values (30, 3, '06', N'航空运输', 6, 0, null)

-- 发票类型
insert into T_Dict (KeyID, DictTypeID, Code, Name, SequNo, Closed, Remark) values (31, 4, '01', N'增值税专用发票', 1, 0, null)
insert into T_Dict (KeyID, DictTypeID, Code, Name, SequNo, Closed, Remark) values (32, 4, '02', N'增值税普通发票', 2, 0, null)
insert into T_Dict (KeyID, DictTypeID, Code, Name, SequNo, Closed, Remark) values (33, 4, '03', N'普通发票', 3, 0, null)
insert into T_Dict (KeyID, DictTypeID, Code, Name, SequNo, Closed, Remark) values (34, 4, '04', N'收据', 4, 0, null)
insert into T_Dict (KeyID, DictTypeID, Code, Name, SequNo, Closed, Remark) values (35, 4, '05', N'不开票', 5, 0, null)

-- 职务
insert into T_Dict (KeyID, DictTypeID, Code, Name, SequNo, Closed, Remark) values (36, 5, '01', N'总经理', 1, 0, null)
insert into T_Dict (KeyID, DictTypeID, Code, Name, SequNo, Closed, Remark) values (37, 5, '02', N'副总经理', 2, 0, null)
insert into T_Dict (KeyID, DictTypeID, Code, Name, SequNo, Closed, Remark) values (38, 5, '03', N'部门经理', 3, 0, null)
insert into T_Dict (KeyID, DictTypeID, Code, Name, SequNo, Closed, Remark) values (39, 5, '04', N'主管', 4, 0, null)
insert into T_Dict (KeyID, DictTypeID, Code, Name, SequNo, Closed, Remark) values (40, 5, '05', N'职员', 5, 0, null)

-- 学历
insert into T_Dict (KeyID, DictTypeID, Code, Name, SequNo, Closed, Remark) values (41, 6, '01', N'博士研究生', 1, 0, null)
insert into T_Dict (KeyID, DictTypeID, Code, Name, SequNo, Closed, Remark) values (42, 6, '02', N'硕士研究生', 2, 0, null)
insert into T_Dict (KeyID, DictTypeID, Code, Name, SequNo, Closed, Remark) values (43, 6, '03', N'大学本科', 3, 0, null)
insert into T_Dict (KeyID, DictTypeID, Code, Name, SequNo, Closed, Remark) values (44, 6, '04', N'大学专科', 4, 0, null)
insert into T_Dict (KeyID, DictTypeID, Code, Name, SequNo, Closed, Remark) values (45, 6, '05', N'中专', 5, 0, null)
insert into T_Dict (KeyID, DictTypeID, Code, Name, SequNo, Closed, Remark) values (46, 6, '06', N'高中及以下', 6, 0, null)

-- 所属行业
insert into T_Dict (KeyID, DictTypeID, Code, Name, SequNo, Closed, Remark) values (47, 7, '01', N'批发和零售业', 1, 0, null)
insert into T_Dict (KeyID, DictTypeID, Code, Name, SequNo, Closed, Remark) values (48, 7, '02', N'制造业', 2, 0, null)
insert into T_Dict (KeyID, DictTypeID, Code, Name, SequNo, Closed, Remark) values (49, 7, '03', N'建筑业', 3, 0, null)
insert into T_Dict (KeyID, DictTypeID, Code, Name, SequNo, Closed, Remark) values (50, 7, '04', N'交通运输、仓储和邮政业', 4, 0, null)
insert into T_Dict (KeyID, DictTypeID, Code, Name, SequNo, Closed, Remark) values (51, 7, '05', N'住宿和餐饮业', 5, 0, null)
insert into T_Dict (KeyID, DictTypeID, Code, Name, SequNo, Closed, Remark) values (52, 7, '06', N'信息传输、软件和信息技术服务业', 6, 0, null)
insert into T_Dict (KeyID, DictTypeID, Code, Name, SequNo, Closed, Remark) values (53, 7, '07', N'其他', 7, 0, null)

-- 客户等级
insert into T_Dict (KeyID, DictTypeID, Code, Name, SequNo, Closed, Remark) values (54, 8, '01', N'A级', 1, 0, null)
insert into T_Dict (KeyID, DictTypeID, Code, Name, SequNo, Closed, Remark) values (55, 8, '02', N'B级', 2, 0, null)
insert into T_Dict (KeyID, DictTypeID, Code, Name, SequNo, Closed, Remark) values (56, 8, '03', N'C级', 3, 0, null)
insert into T_Dict (KeyID, DictTypeID, Code, Name, SequNo, Closed, Remark) values (57, 8, '04', N'D级', 4, 0, null)

-- 证件类型
insert into T_Dict (KeyID, DictTypeID, Code, Name, SequNo, Closed, Remark) values (58, 9, '01', N'居民身份证', 1, 0, null)
insert into T_Dict (KeyID, DictTypeID, Code, Name, SequNo, Closed, Remark) values (59, 9, '02', N'护照', 2, 0, null)
insert into T_Dict (KeyID, DictTypeID, Code, Name, SequNo, Closed, Remark) values (60, 9, '03', N'军官证', 3, 0, null)
insert into T_Dict (KeyID, DictTypeID, Code, Name, SequNo, Closed, Remark) values (61, 9, '04', N'港澳居民来往内地通行证', 4, 0, null)

-- 商品产地
insert into T_Dict (KeyID, DictTypeID, Code, Name, SequNo, Closed, Remark) values (62, 10, '01', N'国产', 1, 0, null)
insert into T_Dict (KeyID, DictTypeID, Code, Name, SequNo, Closed, Remark) values (63, 10, '02', N'进口', 2, 0, null)
