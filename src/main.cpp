/*
 * Passes the arguments to program_main, whose result becomes the exit status.
 */
#include "program/program.h"

int main(int argc, char** argv) { return kelva::program_main(argc, argv); }
