!while FALSE
  insert-string never
!endwhile
insert-string after
