set %n 0
*loop
set %n &add %n 1
insert-string x
!if &less %n 3
  !goto loop
!endif
