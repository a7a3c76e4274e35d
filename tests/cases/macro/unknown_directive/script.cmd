insert-string a
!bogus
insert-string b
