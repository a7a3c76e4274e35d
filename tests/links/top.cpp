// A floor above both, which calls down into each of them.
int upper_total();
int lower_value();

int top_total() { return upper_total() + lower_value(); }
