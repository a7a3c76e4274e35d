set %a 1
!if &equal %a 1
  !if &equal %a 2
    insert-string no
  !else
    insert-string yes
  !endif
!else
  insert-string wrong
!endif
