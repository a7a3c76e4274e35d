// The floor above, which may call down.
int lower_value();

int upper_value() { return 41; }

int upper_total() { return lower_value() + upper_value(); }
