!goto loop
insert-string skipped
*loops and more
insert-string landed
