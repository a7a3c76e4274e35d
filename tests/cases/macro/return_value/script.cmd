store-procedure twice %x
!return &times %x 2
!endm
insert-string &call twice 21
