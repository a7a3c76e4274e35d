store-procedure greet %who %mark
insert-string &cat "Hello, " &cat %who %mark
!endm
greet World ?
