#!/usr/bin/perl
# Perl's DBI through DBD::Sybase (FreeTDS's ct-lib) or DBD::ODBC (FreeTDS's ODBC driver): placeholders,
# errors, the catalogue methods table_info, column_info, primary_key_info, and arrays of parameters
# through ODBC. Prints one line per step; exits 1 at the first wrong answer.
use strict;
use warnings;
use DBI;
use Getopt::Long;

my ($driver, $port, $password) = ('', 0, '');
GetOptions('driver=s' => \$driver, 'port=i' => \$port, 'password=s' => \$password) or die "bad arguments\n";

sub fail { print "FAIL $_[0]: $_[1]\n"; exit 1; }
sub ok { print "PASS $_[0]\n"; }

my $database = "Perl_$driver";
my $dsn;
if ($driver eq 'Sybase') {
    $dsn = "dbi:Sybase:host=127.0.0.1;port=$port;database=%s;charset=utf8;tdsLevel=CS_TDS_72";
} elsif ($driver eq 'ODBC') {
    my ($lib) = glob('/usr/lib/*/odbc/libtdsodbc.so');
    fail('setup', "FreeTDS's ODBC driver (tdsodbc) is not installed") unless $lib;
    # The password in braces: it may hold ";".
    (my $braced = $password) =~ s/}/}}/g;
    $dsn = "dbi:ODBC:DRIVER={$lib};SERVER=127.0.0.1;PORT=$port;TDS_Version=7.4;ClientCharset=UTF-8;"
        . "UID=sa;PWD={$braced};DATABASE=%s";
} else {
    die "--driver Sybase|ODBC\n";
}
my %attrs = (RaiseError => 0, PrintError => 0, AutoCommit => 1);
my ($user, $secret) = $driver eq 'ODBC' ? (undef, undef) : ('sa', $password);

my $master = DBI->connect(sprintf($dsn, 'master'), $user, $secret, \%attrs)
    or fail('connect', $DBI::errstr);
$master->do("if db_id('$database') is not null drop database $database");
$master->do("create database $database") or fail('connect', $master->errstr);
$master->disconnect;
my $dbh = DBI->connect(sprintf($dsn, $database), $user, $secret, \%attrs) or fail('connect', $DBI::errstr);
ok('connect');

$dbh->do('create table Item (ItemID int not null primary key, Name varchar(30) not null, Price decimal(10,2) null)')
    or fail('create', $dbh->errstr);
$dbh->do('create view ItemNames as select Name from Item') or fail('create', $dbh->errstr);
my $ins = $dbh->prepare('insert into Item (ItemID, Name, Price) values (?, ?, ?)') or fail('placeholders', $dbh->errstr);
for my $i (1 .. 5) {
    $ins->execute($i, "item $i", $i * 1.5) or fail('placeholders', $ins->errstr);
}
my ($count, $sum) = $dbh->selectrow_array('select count(*), sum(Price) from Item where ItemID > ?', undef, 1);
fail('placeholders', "$count $sum") unless $count == 4 && $sum == 21;
ok('placeholders');

$dbh->do('insert into Item (ItemID, Name) values (1, null)') and fail('errors', 'a NULL name was taken');
fail('errors', $dbh->errstr) unless $dbh->errstr =~ /Cannot insert the value NULL into column 'Name'/;
ok('errors');

my %types;
my $sth = $dbh->table_info('', 'dbo', '%', '') or fail('table_info', $dbh->errstr);
while (my $r = $sth->fetchrow_hashref) { $types{$r->{TABLE_NAME}} = $r->{TABLE_TYPE}; }
fail('table_info', join(',', map {"$_=$types{$_}"} sort keys %types))
    unless ($types{Item} // '') eq 'TABLE' && ($types{ItemNames} // '') eq 'VIEW';
ok('table_info');

$sth = $dbh->column_info(undef, undef, 'Item', undef) or fail('column_info', $dbh->errstr);
my @columns;
while (my $r = $sth->fetchrow_hashref) {
    push @columns, join(':', $r->{COLUMN_NAME}, lc $r->{TYPE_NAME}, $r->{COLUMN_SIZE}, $r->{NULLABLE});
}
fail('column_info', "@columns")
    unless "@columns" eq 'ItemID:int:10:0 Name:varchar:30:0 Price:decimal:10:1';
ok('column_info');

my @keys = $dbh->primary_key(undef, undef, 'Item');
fail('primary_key_info', "@keys") unless "@keys" eq 'ItemID';
ok('primary_key_info');

# A transaction begun by begin_work and rolled back leaves nothing behind.
$dbh->begin_work or fail('rollback', $dbh->errstr);
$dbh->do("insert into Item (ItemID, Name) values (100, 'rolled back')") or fail('rollback', $dbh->errstr);
$dbh->rollback or fail('rollback', $dbh->errstr);
($count) = $dbh->selectrow_array('select count(*) from Item where ItemID = 100');
fail('rollback', "$count rows, AutoCommit $dbh->{AutoCommit}") unless defined $count && $count == 0 && $dbh->{AutoCommit};
ok('rollback');

if ($driver eq 'Sybase') {
    # A procedure called with placeholders goes as a remote procedure call; its OUTPUT parameter comes back
    # as a result of its own (CS_PARAM_RESULT, 4042), its return status as another (4043).
    $dbh->do('create procedure DoubleIt @x int, @y int output as begin set @y = @x * 2; return 3 end')
        or fail('output parameter', $dbh->errstr);
    my $proc = $dbh->prepare('exec DoubleIt @x = ?, @y = ? output') or fail('output parameter', $dbh->errstr);
    $proc->execute(21, 0) or fail('output parameter', $proc->errstr);
    my ($out, $status);
    do {
        while (my $row = $proc->fetchrow_arrayref) {
            $out = $row->[0] if $proc->{syb_result_type} == 4042;
            $status = $row->[0] if $proc->{syb_result_type} == 4043;
        }
    } while ($proc->{syb_more_results});
    fail('output parameter', 'got ' . ($out // 'nothing') . ', status ' . ($status // 'none'))
        unless ($out // 0) == 42 && ($status // -1) == 3;
    ok('output parameter');
}

if ($driver eq 'ODBC') {
    # Arrays of parameters (SQL_ATTR_PARAMSET_SIZE), as bulk inserts through ODBC send them: 1,000 rows of
    # int, nvarchar, decimal and datetime in one execute.
    $dbh->do('create table Login (KeyID int not null primary key, Who nvarchar(40), Amount decimal(18,2), '
        . 'At datetime)') or fail('parameter arrays', $dbh->errstr);
    my $arr = $dbh->prepare('insert into Login (KeyID, Who, Amount, At) values (?, ?, ?, ?)', {odbc_array_operations => 1})
        or fail('parameter arrays', $dbh->errstr);
    my @k = (1 .. 1000);
    my @status;
    my $done = $arr->execute_array({ArrayTupleStatus => \@status}, \@k, [map {"user $_"} @k],
        [map { sprintf('%d.%02d', $_ * 7, $_ % 100) } @k], [map { sprintf('2026-12-%02d 08:%02d:%02d', $_ % 28 + 1, $_ % 60, $_ % 59) } @k]);
    fail('parameter arrays', $arr->errstr // 'no rows') unless ($done // 0) == 1000;
    my @got = $dbh->selectrow_array("select count(*), sum(Amount), max(Who), convert(varchar(19), max(At), 120) from Login");
    fail('parameter arrays', "@got") unless "@got" eq '1000 3503995.00 user 999 2026-12-28 08:59:13';
    ok('parameter arrays');
}

$dbh->disconnect;
$master = DBI->connect(sprintf($dsn, 'master'), $user, $secret, \%attrs) or fail('connect', $DBI::errstr);
# The server ends the closed connection's session in its own thread; until then the drop is refused as
# "currently in use".
my $deadline = time + 60;
until ($master->do("drop database $database")) {
    fail('drop database', $master->errstr) if $master->errstr !~ /currently in use/ || time > $deadline;
    select(undef, undef, undef, 0.1);
}
print "DONE\n";
