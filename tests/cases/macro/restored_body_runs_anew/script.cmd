store-procedure p
insert-string a
!endm
p
store-procedure p
insert-string b
!endm
p
p
store-procedure p
    insert-string c
!endm
p
