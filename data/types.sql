-- User-defined column types of the product's databases.
-- Run first in every shipped database (catalogue, empty set, template, sample):
-- the types belong to a database, and every table script below uses them.
-- One type per line, as sp_addtype takes it: name, base type, default nullability.
exec sp_addtype T_KEYID, 'int', 'NOT NULL'
exec sp_addtype T_INTEGER, 'int', 'NULL'
exec sp_addtype T_SMALLINT, 'smallint', 'NULL'
exec sp_addtype T_BYTE, 'tinyint', 'NULL'
exec sp_addtype T_DATETIME, 'datetime', 'NULL'
exec sp_addtype T_VA16, 'varchar(16)', 'NULL'
exec sp_addtype T_VA32, 'varchar(32)', 'NULL'
exec sp_addtype T_VA64, 'varchar(64)', 'NULL'
exec sp_addtype T_VA128, 'varchar(128)', 'NULL'
exec sp_addtype T_VA255, 'varchar(255)', 'NULL'
exec sp_addtype T_VA1024, 'varchar(1024)', 'NULL'
exec sp_addtype T_MONEY, 'decimal(18,2)', 'NULL'
exec sp_addtype T_PRICE, 'decimal(18,6)', 'NULL'
exec sp_addtype T_QTY, 'decimal(18,4)', 'NULL'
exec sp_addtype T_RATE, 'decimal(9,4)', 'NULL'
exec sp_addtype T_TEXT, 'text', 'NULL'
