store-procedure %w
insert-string +
!endm
set %w ~%w
set %i 0
!while &less %i 3
    set %i &add %i 1
    1 %w
!endwhile
