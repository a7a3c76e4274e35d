!while TRUE
insert-string a
