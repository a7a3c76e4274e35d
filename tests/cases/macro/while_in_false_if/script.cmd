!if FALSE
!while TRUE
insert-string never
!endwhile
!endif
insert-string done
