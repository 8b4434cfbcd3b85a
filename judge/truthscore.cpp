// truthscore: the scores of a reconstruction against its ground truth.

#include <cstdio>

#include "judge/truthscore_command.h"

int main(int argc, char** argv) { return runTruthscore(argc, argv, stdout, stderr); }
