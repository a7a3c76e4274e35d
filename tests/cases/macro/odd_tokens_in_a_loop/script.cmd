set %i 0
!while &less %i 2
    insert-string ~
    insert-string "a b"
    insert-string ~%i
    insert-string "
    insert-string ~
    insert-string ~"q~"
    insert-string ~~
    set %i &add %i 1
!endwhile
