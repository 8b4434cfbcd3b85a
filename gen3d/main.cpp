/*
 * Calls the guard before the command can print, then passes its status through finish to become
 * the exit status.
 */
#include "gen3d/spherecast.h"
#include "support/standard_output.h"

int main(int argc, char** argv) {
  standard_output::guard();
  return standard_output::finish("spherecast", spherecast_main(argc, argv));
}
