/*
 * Runs the command after guard(); what finish() returns becomes the exit status.
 */
#include "recon3d/voxelbreed_command.h"
#include "support/standard_output.h"

int main(int argc, char** argv) {
  standard_output::guard();
  return standard_output::finish("voxelbreed", voxelbreed_main(argc, argv));
}
