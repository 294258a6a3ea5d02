// The quillbend command.
#pragma once

namespace qbhost {

// Exit codes: 0 success, 1 a file or module could not be used, 2 a usage error, 3 the module
// returned a non-zero result.
int RunCommandLine(int argc, char** argv);

}  // namespace qbhost
