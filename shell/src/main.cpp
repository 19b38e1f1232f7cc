/*
 * Hands the whole command line, program name included, to run and returns its result as the exit
 * code.
 */
#include "shell.h"

int main(int argc, char** argv) { return ledgrove::shell::run({argv, static_cast<size_t>(argc)}); }
