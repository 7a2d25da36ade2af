<?php
// PHP's PDO through pdo_dblib (FreeTDS's db-lib): lastInsertId after an insert into an identity
// column, placeholders, a transaction rolled back and one committed. Prints one line per step; exits 1
// at the first wrong answer.
$opts = getopt('', ['port:', 'password:']);
function fail($step, $detail) { echo "FAIL $step: $detail\n"; exit(1); }
function ok($step) { echo "PASS $step\n"; }

$dsn = 'dblib:host=127.0.0.1:' . $opts['port'] . ';dbname=%s;charset=UTF-8';
$connect = function ($db) use ($dsn, $opts) {
    try {
        return new PDO(sprintf($dsn, $db), 'sa', $opts['password'], [PDO::ATTR_ERRMODE => PDO::ERRMODE_EXCEPTION]);
    } catch (PDOException $e) {
        fail('connect', $e->getMessage());
    }
};
$master = $connect('master');
$master->exec("if db_id('Php_pdo') is not null drop database Php_pdo");
$master->exec('create database Php_pdo');
$master = null;
$db = $connect('Php_pdo');
ok('connect');

$db->exec('create table Note (NoteID int identity(10,5) primary key, Body nvarchar(40) not null)');
$ins = $db->prepare('insert into Note (Body) values (?)');
$ins->execute(['第一']);
$first = $db->lastInsertId();
$ins->execute(['second']);
$second = $db->lastInsertId();
if ($first !== '10' || $second !== '15')
    fail('lastInsertId', var_export([$first, $second], true));
ok('lastInsertId');

$sel = $db->prepare('select Body from Note where NoteID = ?');
$sel->execute([10]);
if ($sel->fetchColumn() !== '第一')
    fail('placeholders', 'the text came back changed');
ok('placeholders');

$db->beginTransaction();
$ins->execute(['gone']);
$db->rollBack();
$db->beginTransaction();
$ins->execute(['kept']);
$db->commit();
$bodies = $db->query('select Body from Note order by NoteID')->fetchAll(PDO::FETCH_COLUMN);
if ($bodies !== ['第一', 'second', 'kept'])
    fail('transactions', implode(',', $bodies));
ok('transactions');

$ins = $sel = $db = null; // the connection closes with its last statement
// The server ends the closed connection's session in its own thread; until then the drop is refused as
// "currently in use".
$master = $connect('master');
for ($deadline = microtime(true) + 60;; usleep(100000)) {
    try {
        $master->exec('drop database Php_pdo');
        break;
    } catch (PDOException $e) {
        if (strpos($e->getMessage(), 'currently in use') === false || microtime(true) > $deadline)
            throw $e;
    }
}
echo "DONE\n";
