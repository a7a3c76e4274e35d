set %i 0
!while TRUE
  set %j 0
  !while TRUE
    set %j &add %j 1
    !if &greater %j 2
      !break
    !endif
  !endwhile
  insert-string %j
  set %i &add %i 1
  !if &equal %i 2
    !break
  !endif
!endwhile
