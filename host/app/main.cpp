// ZovizuvoDesktop: started by the session service with its 26-field command line.
#include <string>

#include "base/process_exit.h"
#include "host/app/host_program.h"

int main(int argc, char** argv) {
  // The service passes the fields as one line; arguments split by a shell are joined back with blanks.
  std::string line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += ' ';
    line += argv[i];
  }
  const int code = host::RunHostProgram(line);
  base::ProcessExit::Exit(code);
}
