store-procedure p
!if TRUE
insert-string body
!endif
!endm
insert-string before-
p
