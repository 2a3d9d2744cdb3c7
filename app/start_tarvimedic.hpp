#pragma once
// The program's entry: start-up, and the console run.

namespace tarvimedic {

// Runs the whole program and returns its exit status.
int runTarviMedic(int argc, char** argv);

} // namespace tarvimedic
