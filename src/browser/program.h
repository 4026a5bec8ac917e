#ifndef PIPKIN_BROWSER_PROGRAM_H_
#define PIPKIN_BROWSER_PROGRAM_H_

namespace pipkin {

// Shows the browser window and runs until it closes. Returns the exit
// status.
int RunProgram();

}  // namespace pipkin

#endif  // PIPKIN_BROWSER_PROGRAM_H_
