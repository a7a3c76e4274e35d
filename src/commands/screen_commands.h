// The screen commands that ask for a screen's name.
#pragma once

namespace kelva {

int find_screen(int f, int n);
int delete_screen(int f, int n);
int rename_screen(int f, int n);

}  // namespace kelva
