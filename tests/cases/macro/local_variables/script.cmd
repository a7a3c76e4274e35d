set %x outer
store-procedure p
local %x
set %x inner
insert-string %x
!endm
p
insert-string %x
