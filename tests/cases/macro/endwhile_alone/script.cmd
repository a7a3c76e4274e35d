insert-string a
!endwhile
