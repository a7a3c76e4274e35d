; a comment
   insert-string a
*label
  ; indented comment

insert-string b
