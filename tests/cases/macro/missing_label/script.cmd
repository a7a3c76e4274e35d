insert-string a
!goto nowhere
insert-string b
