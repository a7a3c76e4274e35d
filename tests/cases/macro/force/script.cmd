!force forward-character
insert-string ok
