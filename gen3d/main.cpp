#include "gen3d/spherecast.h"

int main(int argc, char** argv) { return spherecast_main(argc, argv); }
