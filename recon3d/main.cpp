#include "recon3d/voxelbreed_command.h"

int main(int argc, char** argv) { return voxelbreed_main(argc, argv); }
