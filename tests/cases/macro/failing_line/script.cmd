insert-string a
no-such-command
insert-string b
