// The mode commands, and inserting or overwriting with a string.
#pragma once

namespace kelva {

int insert_string(int f, int n);
int overwrite_string(int f, int n);
int add_mode(int f, int n);
int delete_mode(int f, int n);
int add_global_mode(int f, int n);
int delete_global_mode(int f, int n);
int print(int f, int n);

}  // namespace kelva
