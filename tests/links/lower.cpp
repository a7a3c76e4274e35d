// A lower floor that calls up into the floor above it.
int upper_value();

int lower_value() { return upper_value() + 1; }
