set %i 0
!while &less %i 5
    insert-string %i
    set %r &divide 6 &subtract 2 %i
    set %i &add %i 1
!endwhile
insert-string end
