/*
 * Passes the arguments to RunCommandLine and returns its result as exit code.
 */
#include "host/cli.h"

int main(int argc, char** argv) { return qbhost::RunCommandLine(argc, argv); }
