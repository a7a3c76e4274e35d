set %t outer
store-procedure show
!if &equal %n 1
    local %t
    set %t inner
!endif
insert-string %t
!endm
set %n 0
show
set %n 1
show
set %n 0
show
set %out ""
set %i 0
!while &less %i 3
    !if &equal %i 1
        set %late here
    !endif
    set %out &cat %out &cat %late ,
    set %i &add %i 1
!endwhile
insert-string %out
