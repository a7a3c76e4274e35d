!if !x
insert-string never
