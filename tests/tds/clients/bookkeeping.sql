-- The book-keeping workload's database: a chart of accounts, vouchers whose lines keep each account's
-- period balance through a trigger, stock at moving-average cost, receivables with receipts applied to
-- invoices, month-end, a trial balance and an ageing report. Written as the client programs of SQL
-- Server 2000 write their scripts: one statement a line, no semicolons, batches ended by GO.
-- Texts are Chinese in varchar columns (the database's collation, Chinese_PRC_CI_AS: GBK).

create table AccClass (
    ClassID tinyint not null primary key,
    ClassName varchar(20) not null
)
GO
create table Account (
    AccCode varchar(20) not null primary key,
    AccName varchar(40) not null,
    ParentCode varchar(20) null,
    AccLevel tinyint not null,
    ClassID tinyint not null references AccClass (ClassID),
    Direction char(2) not null,
    IsLeaf bit not null default 1
)
GO
create table Period (
    PeriodID int not null primary key,
    Closed bit not null default 0
)
GO
create table AccBalance (
    Period int not null,
    AccCode varchar(20) not null references Account (AccCode),
    OpenBal money not null default 0,
    Debit money not null default 0,
    Credit money not null default 0,
    CloseBal money not null default 0,
    primary key (Period, AccCode)
)
GO
create table Voucher (
    VchID int identity(1,1) not null primary key,
    Period int not null references Period (PeriodID),
    VchDate datetime not null,
    VchWord varchar(4) not null default '记',
    VchNo int not null,
    Summary varchar(60) not null,
    Maker varchar(20) not null,
    DebitTotal money not null,
    CreditTotal money not null,
    LineCount smallint not null
)
GO
create unique index UX_Voucher_No on Voucher (Period, VchWord, VchNo)
GO
create table VoucherLine (
    LineID int identity(1,1) not null primary key,
    VchID int not null references Voucher (VchID),
    EntryNo smallint not null,
    AccCode varchar(20) not null references Account (AccCode),
    Summary varchar(60) not null,
    Debit money not null default 0,
    Credit money not null default 0
)
GO
create index IX_VoucherLine_Vch on VoucherLine (VchID)
GO
create table Item (
    ItemID int not null primary key,
    ItemCode varchar(20) not null,
    ItemName varchar(40) not null,
    Unit varchar(4) not null,
    Qty decimal(19,6) not null default 0,
    Amount decimal(19,2) not null default 0,
    UnitCost decimal(19,6) not null default 0
)
GO
create table StockMove (
    MoveID int identity(1,1) not null primary key,
    ItemID int not null references Item (ItemID),
    MoveDate datetime not null,
    MoveType char(1) not null,
    Qty decimal(19,6) not null,
    Price decimal(19,6) not null,
    Amount decimal(19,2) not null,
    UnitCost decimal(19,6) not null,
    BalQty decimal(19,6) not null,
    BalAmount decimal(19,2) not null
)
GO
create table Customer (
    CustID int not null primary key,
    CustCode varchar(20) not null,
    CustName varchar(60) not null,
    AccCode varchar(20) not null references Account (AccCode)
)
GO
create table Invoice (
    InvID int identity(1,1) not null primary key,
    CustID int not null references Customer (CustID),
    InvDate datetime not null,
    Amount money not null,
    Received money not null default 0,
    VchID int null
)
GO
create index IX_Invoice_Cust on Invoice (CustID, InvDate)
GO
create table Receipt (
    RcptID int identity(1,1) not null primary key,
    CustID int not null references Customer (CustID),
    RcptDate datetime not null,
    Amount money not null,
    Unapplied money not null,
    VchID int null
)
GO
create table ReceiptApply (
    RcptID int not null references Receipt (RcptID),
    InvID int not null references Invoice (InvID),
    Amount money not null,
    primary key (RcptID, InvID)
)
GO

-- Each line's amounts go to its account's balance in the voucher's period; an update takes the old
-- amounts off (deleted) and puts the new ones on (inserted), so a line moved to another account moves
-- its amounts with it. A voucher of a closed period cannot be changed.
create trigger trg_VoucherLine_Balance on VoucherLine
after insert, update, delete
as
set nocount on
if exists (select * from (select VchID from inserted union select VchID from deleted) x
           join Voucher v on v.VchID = x.VchID
           join Period p on p.PeriodID = v.Period
           where p.Closed = 1)
begin
    raiserror('已结账期间的凭证不能修改', 16, 1)
    rollback transaction
    return
end
insert into AccBalance (Period, AccCode, OpenBal, Debit, Credit, CloseBal)
select distinct v.Period, i.AccCode, 0, 0, 0, 0
from inserted i
join Voucher v on v.VchID = i.VchID
where not exists (select * from AccBalance b where b.Period = v.Period and b.AccCode = i.AccCode)
update b
set Debit = b.Debit + t.Debit, Credit = b.Credit + t.Credit, CloseBal = b.CloseBal + t.Debit - t.Credit
from AccBalance b
join (select v.Period, x.AccCode, sum(x.Debit) as Debit, sum(x.Credit) as Credit
      from (select VchID, AccCode, Debit, Credit from inserted
            union all
            select VchID, AccCode, -Debit, -Credit from deleted) x
      join Voucher v on v.VchID = x.VchID
      group by v.Period, x.AccCode) t
  on t.Period = b.Period and t.AccCode = b.AccCode
GO

-- Posts the lines the caller put in its #VchLine (EntryNo, AccCode, Summary, Debit, Credit) as one
-- voucher of @Period, numbered on from the period's last number. Returns 0 when posted, 1 for a voucher
-- without lines, 2 when debit and credit differ, 3 for a period that is closed or not open, 4 for an
-- account that does not exist or has sub-accounts, 9 when an insert failed (nothing is kept).
create procedure usp_PostVoucher
    @Period int,
    @VchDate datetime,
    @Summary varchar(60),
    @Maker varchar(20),
    @VchID int output,
    @VchNo int output
as
set nocount on
declare @Debit money, @Credit money, @Lines int, @Bad varchar(20), @Msg varchar(200), @Err int
select @Debit = isnull(sum(Debit), 0), @Credit = isnull(sum(Credit), 0), @Lines = count(*) from #VchLine
if @Lines = 0
begin
    raiserror('凭证没有分录', 16, 1)
    return 1
end
if @Debit <> @Credit
begin
    set @Msg = '凭证借贷不平衡：借方合计' + convert(varchar(20), @Debit) + '，贷方合计'
        + convert(varchar(20), @Credit) + '，差额' + convert(varchar(20), @Debit - @Credit)
    raiserror(@Msg, 16, 1)
    return 2
end
if not exists (select * from Period where PeriodID = @Period and Closed = 0)
begin
    raiserror('会计期间%d已结账或未开启，不能录入凭证', 16, 1, @Period)
    return 3
end
select @Bad = min(l.AccCode)
from #VchLine l
left join Account a on a.AccCode = l.AccCode
where a.AccCode is null or a.IsLeaf = 0
if @Bad is not null
begin
    raiserror('科目%s不存在或不是末级科目', 16, 1, @Bad)
    return 4
end
begin transaction
select @VchNo = isnull(max(VchNo), 0) + 1 from Voucher with (updlock, holdlock) where Period = @Period and VchWord = '记'
insert into Voucher (Period, VchDate, VchWord, VchNo, Summary, Maker, DebitTotal, CreditTotal, LineCount)
values (@Period, @VchDate, '记', @VchNo, @Summary, @Maker, @Debit, @Credit, @Lines)
select @Err = @@error, @VchID = scope_identity()
if @Err <> 0
begin
    rollback transaction
    return 9
end
insert into VoucherLine (VchID, EntryNo, AccCode, Summary, Debit, Credit)
select @VchID, EntryNo, AccCode, Summary, Debit, Credit from #VchLine order by EntryNo
if @@error <> 0
begin
    rollback transaction
    return 9
end
commit transaction
return 0
GO

-- A receipt ('I', at @Price) or an issue ('O', at the moving-average cost) of @Qty of an item. A
-- receipt's amount is @Qty * @Price to the cent and the item's unit cost becomes its amount over its
-- quantity to 6 places; an issue of all the stock takes all its amount, any other issue its quantity
-- times the unit cost to the cent. Returns 1 when the stock is short (nothing changes).
create procedure usp_StockMove
    @ItemID int,
    @MoveType char(1),
    @MoveDate datetime,
    @Qty decimal(19,6),
    @Price decimal(19,6),
    @MoveID int output,
    @Amount decimal(19,2) output,
    @UnitCost decimal(19,6) output
as
set nocount on
declare @OnQty decimal(19,6), @OnAmt decimal(19,2), @Cost decimal(19,6), @Name varchar(40)
declare @sOn varchar(30), @sQty varchar(30)
begin transaction
select @OnQty = Qty, @OnAmt = Amount, @Cost = UnitCost, @Name = ItemName from Item with (updlock) where ItemID = @ItemID
if @MoveType = 'I'
begin
    set @Amount = round(@Qty * @Price, 2)
    set @OnQty = @OnQty + @Qty
    set @OnAmt = @OnAmt + @Amount
    set @Cost = round(@OnAmt / @OnQty, 6)
end
else
begin
    if @Qty > @OnQty
    begin
        rollback transaction
        set @sOn = convert(varchar(30), @OnQty)
        set @sQty = convert(varchar(30), @Qty)
        raiserror('商品%s库存不足：结存%s，出库%s', 16, 1, @Name, @sOn, @sQty)
        return 1
    end
    if @Qty = @OnQty
        set @Amount = @OnAmt
    else
        set @Amount = round(@Qty * @Cost, 2)
    set @Price = @Cost
    set @OnQty = @OnQty - @Qty
    set @OnAmt = @OnAmt - @Amount
end
update Item set Qty = @OnQty, Amount = @OnAmt, UnitCost = @Cost where ItemID = @ItemID
insert into StockMove (ItemID, MoveDate, MoveType, Qty, Price, Amount, UnitCost, BalQty, BalAmount)
values (@ItemID, @MoveDate, @MoveType, @Qty, @Price, @Amount, @Cost, @OnQty, @OnAmt)
set @MoveID = scope_identity()
commit transaction
set @UnitCost = @Cost
return 0
GO

-- Applies a receipt to its customer's open invoices, oldest first; what is left stays unapplied.
create procedure usp_ApplyReceipt
    @RcptID int,
    @Applied int output,
    @Left money output
as
set nocount on
declare @Cust int, @Inv int, @Open money, @Take money
select @Cust = CustID, @Left = Unapplied from Receipt where RcptID = @RcptID
if @@rowcount = 0
begin
    raiserror('收款单%d不存在', 16, 1, @RcptID)
    return 1
end
set @Applied = 0
begin transaction
declare cInv cursor local fast_forward for
    select InvID, Amount - Received from Invoice
    where CustID = @Cust and Received < Amount
    order by InvDate, InvID
open cInv
fetch next from cInv into @Inv, @Open
while @@fetch_status = 0 and @Left > 0
begin
    if @Open < @Left
        set @Take = @Open
    else
        set @Take = @Left
    update Invoice set Received = Received + @Take where InvID = @Inv
    insert into ReceiptApply (RcptID, InvID, Amount) values (@RcptID, @Inv, @Take)
    set @Left = @Left - @Take
    set @Applied = @Applied + 1
    fetch next from cInv into @Inv, @Open
end
close cInv
deallocate cInv
update Receipt set Unapplied = @Left where RcptID = @RcptID
commit transaction
return 0
GO

-- Month-end of @Period: every leaf account's balance checked against the period's voucher lines, the profit and loss accounts closed into 本年利润 (3103) by a voucher of the
-- period's last day, the closing balances carried into the next period's opening, the period closed.
create procedure usp_CloseMonth
    @Period int,
    @NextPeriod int output,
    @Carried int output,
    @ProfitVchID int output
as
set nocount on
declare @Acc varchar(20), @Open money, @Debit money, @Credit money, @Close money
declare @LDebit money, @LCredit money, @Profit money, @LastDay datetime, @Rc int, @VchNo int, @Msg varchar(200)
if not exists (select * from Period where PeriodID = @Period and Closed = 0)
begin
    raiserror('会计期间%d不存在或已结账', 16, 1, @Period)
    return 1
end
if @Period % 100 = 12
    set @NextPeriod = @Period + 89
else
    set @NextPeriod = @Period + 1
set @LastDay = dateadd(day, -1, dateadd(month, 1, convert(datetime, convert(varchar(6), @Period) + '01')))
set @ProfitVchID = null

select l.AccCode, sum(l.Debit) as Debit, sum(l.Credit) as Credit
into #Sum
from VoucherLine l
join Voucher v on v.VchID = l.VchID
where v.Period = @Period
group by l.AccCode

create table #Close (AccCode varchar(20) not null primary key, CloseBal money not null)
declare cAcc cursor local fast_forward for
    select AccCode from Account where IsLeaf = 1 order by AccCode
open cAcc
fetch next from cAcc into @Acc
while @@fetch_status = 0
begin
    select @Open = OpenBal, @Debit = Debit, @Credit = Credit, @Close = CloseBal
    from AccBalance where Period = @Period and AccCode = @Acc
    if @@rowcount = 0
        select @Open = 0, @Debit = 0, @Credit = 0, @Close = 0
    select @LDebit = Debit, @LCredit = Credit from #Sum where AccCode = @Acc
    if @@rowcount = 0
        select @LDebit = 0, @LCredit = 0
    if @LDebit <> @Debit or @LCredit <> @Credit or @Close <> @Open + @Debit - @Credit
    begin
        close cAcc
        deallocate cAcc
        set @Msg = '科目' + @Acc + '的余额与凭证不符'
        raiserror(@Msg, 16, 1)
        return 2
    end
    if @Close <> 0
        insert into #Close (AccCode, CloseBal) values (@Acc, @Close)
    fetch next from cAcc into @Acc
end
close cAcc
deallocate cAcc

begin transaction
create table #VchLine (EntryNo smallint identity(1,1) not null, AccCode varchar(20) not null,
    Summary varchar(100) not null, Debit money not null, Credit money not null)
insert into #VchLine (AccCode, Summary, Debit, Credit)
select c.AccCode, '结转本期损益',
       case when c.CloseBal < 0 then -c.CloseBal else 0 end,
       case when c.CloseBal > 0 then c.CloseBal else 0 end
from #Close c
join Account a on a.AccCode = c.AccCode
where a.ClassID = 5
order by c.AccCode
select @Profit = -isnull(sum(c.CloseBal), 0)
from #Close c
join Account a on a.AccCode = c.AccCode
where a.ClassID = 5
if @Profit > 0
    insert into #VchLine (AccCode, Summary, Debit, Credit) values ('3103', '结转本期损益', 0, @Profit)
else if @Profit < 0
    insert into #VchLine (AccCode, Summary, Debit, Credit) values ('3103', '结转本期损益', -@Profit, 0)
if exists (select * from #VchLine)
begin
    exec @Rc = usp_PostVoucher @Period, @LastDay, '结转本期损益', '系统', @ProfitVchID output, @VchNo output
    if @Rc <> 0
    begin
        rollback transaction
        return 3
    end
end
insert into AccBalance (Period, AccCode, OpenBal, Debit, Credit, CloseBal)
select @NextPeriod, b.AccCode, b.CloseBal, 0, 0, b.CloseBal
from AccBalance b
where b.Period = @Period and b.CloseBal <> 0
  and not exists (select * from AccBalance n where n.Period = @NextPeriod and n.AccCode = b.AccCode)
set @Carried = @@rowcount
update Period set Closed = 1 where PeriodID = @Period
if not exists (select * from Period where PeriodID = @NextPeriod)
    insert into Period (PeriodID, Closed) values (@NextPeriod, 0)
commit transaction
return 0
GO

-- The trial balance of a period by account class and first-level account, with each class's subtotal
-- and the grand total (WITH ROLLUP); balances signed on the debit side.
create procedure usp_TrialBalance
    @Period int
as
set nocount on
select x.ClassID, x.Code1,
       case when grouping(x.ClassID) = 1 then '合计'
            when grouping(x.Code1) = 1 then max(c.ClassName) + '小计'
            else max(p.AccName) end as ItemName,
       count(*) as Accounts,
       sum(x.OpenBal) as OpenBal,
       sum(x.Debit) as Debit,
       sum(x.Credit) as Credit,
       sum(x.CloseBal) as CloseBal,
       case when sum(x.CloseBal) > 0 then '借' when sum(x.CloseBal) < 0 then '贷' else '平' end as Dir,
       abs(sum(x.CloseBal)) as CloseAmt
from (select a.ClassID, left(b.AccCode, 4) as Code1, b.OpenBal, b.Debit, b.Credit, b.CloseBal
      from AccBalance b
      join Account a on a.AccCode = b.AccCode
      where b.Period = @Period) x
join AccClass c on c.ClassID = x.ClassID
join Account p on p.AccCode = x.Code1
group by x.ClassID, x.Code1 with rollup
order by grouping(x.ClassID), x.ClassID, grouping(x.Code1), x.Code1
GO

-- The stock summary (进销存汇总表): each item's receipts and issues from its moves beside its balance, and
-- whether the two agree.
create procedure usp_StockSummary
as
set nocount on
select ItemID,
       sum(case when MoveType = 'I' then Qty else 0 end) as InQty,
       sum(case when MoveType = 'I' then Amount else 0 end) as InAmount,
       sum(case when MoveType = 'O' then Qty else 0 end) as OutQty,
       sum(case when MoveType = 'O' then Amount else 0 end) as OutAmount
into #Moves
from StockMove
group by ItemID
select i.ItemCode, i.ItemName, i.Unit, m.InQty, m.InAmount, m.OutQty, m.OutAmount, i.Qty, i.Amount, i.UnitCost,
       case when i.Qty = m.InQty - m.OutQty and i.Amount = m.InAmount - m.OutAmount then '相符' else '不符' end as Agreed
from Item i
join #Moves m on m.ItemID = i.ItemID
order by i.ItemCode
GO
