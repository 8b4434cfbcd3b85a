#pragma once
// Reading the inputs of a judged case: each reader returns "" on success or
// the reason it refuses the file, for a message that names the file.

#include <string>
#include <vector>

#include "sphere3d/voxelbreed.h"

// The system's reason why `path` cannot be read ("No such file or
// directory", "Is a directory", ...), or "" when it opens for reading.
std::string unreadableReason(const std::string& path);

// A sphere configuration file: the count, then x y z r per sphere, any white
// space between numbers. Refused: a count that is missing, not a number,
// negative or above kMaxJudgeSpheres; a sphere with fewer than four numbers;
// anything but white space after the last sphere.
std::string readSphereConf(const std::string& path, Conf& conf);

// A projections file, read by the programs' own reader (readProjectionFile,
// which prints nothing): its side n, its 3 n^2 values and its mode (three
// axes when the trailer says so). A refusal returns the trailer's problem
// as the reason, or the reader's message with the place where the read
// stopped ("Can't read projection data: line 2: the file ends after ..."). Sides above
// kMaxJudgeSide are refused. Sides below 10 are refused as voxelbreed refuses them. `warning` gets
// the reader's warning of a file read along z only that looks meant for
// three axes, or "".
std::string readProjectionsFile(const std::string& path, int& n, std::vector<Proj>& values,
                                ProjectionMode& mode, std::string& warning);
