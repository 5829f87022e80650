// The dialogue of rondelb: start, the parameter pass, the computation of the ring map with
// its mask dialogue, the series of runs and the printer listing.
#pragma once

namespace sans::platform {
class Console;
}

namespace sans::isotropic {

// Runs the whole dialogue on `console`. Ends by throwing
// sans::platform::StopProgram{0, "Stop - Program terminated."}.
void run_rondelb(platform::Console& console);

}  // namespace sans::isotropic
