// The program arcuat: the operator dialogue from the start to the end, over the sector
// computation, the block reader and the regrouping file.
#pragma once

namespace sans::platform {
class Console;
}

namespace sans::anisotropic {

// Runs the whole dialogue on `console`. Ends by throwing
// sans::platform::StopProgram (normal end, stop codes 1 and 77) or EndOfInput.
void run_arcuat(platform::Console& console);

}  // namespace sans::anisotropic
