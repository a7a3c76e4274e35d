store-procedure p
insert-string x
!endm
0 p
2 p
