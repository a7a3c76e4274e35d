// The undo commands.
#pragma once

namespace kelva {

int undo(int f, int n);
int redo(int f, int n);
int delete_undos(int f, int n);
int list_undos(int f, int n);

}  // namespace kelva
