// The commands that bind, unbind and describe keys.
#pragma once

namespace kelva {

int bind_to_key(int f, int n);
int macro_to_key(int f, int n);
int unbind_key(int f, int n);
int describe_key(int f, int n);
int describe_bindings(int f, int n);
int apropos(int f, int n);

}  // namespace kelva
