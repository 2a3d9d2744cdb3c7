#include "start_tarvimedic.hpp"

int main(int argc, char** argv) { return tarvimedic::runTarviMedic(argc, argv); }
