use master
restore database [RUVIR_1]
from disk = 'C:\x.mdk'
with move 'a' to 'b.mdf',
     move 'a_log' to 'b.ldf', Replace

use master
alter Database [RUVIR_1]
modify file (name=[a],NewName=[RUVIR_1])
