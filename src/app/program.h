#ifndef PIPKIN_APP_PROGRAM_H_
#define PIPKIN_APP_PROGRAM_H_

namespace pipkin {

// Shows the browser window and runs until it closes, when started with no
// arguments; answers "--help" and "--version" without a display and
// refuses anything else. Returns the exit status.
int RunProgram(int argc, char** argv);

}  // namespace pipkin

#endif  // PIPKIN_APP_PROGRAM_H_
