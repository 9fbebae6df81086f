// Signals that end the program: the screen is given back and nothing is left
// behind before the process ends by the same signal.
#pragma once

namespace platform {

// True once a signal asked the program to stop; long calls check it between
// their steps.
bool stop_requested();

}  // namespace platform
