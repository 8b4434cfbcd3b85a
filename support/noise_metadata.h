#pragma once
// The small file that stands beside a noisy case and says how it was made:
// "<projections name without extension>_noise.txt". Lines "key = value",
// '#' starting a comment line, in this order:
//
//   # written by spherecast: ...            (a comment saying what it is)
//   model = gaussian | poisson
//   sigma = SIGMA                           (gaussian)
//   i0 = I0                                 (poisson)
//   mu = MU                                 (poisson)
//   noise_seed = K                          (--noise-seed K repeats the noise)
//   noisy = NAME                            (the noisy projections, as read)
//   noisefree = NAME                        (the same projections without noise)
//
// NAME is a file name in the metadata file's own folder. Reals are written
// with "%.17g" and read back exactly.

#include <cstdint>
#include <string>

#include "support/noise_model.h"

namespace noise {

struct Metadata {
  Model model;
  std::uint32_t seed = 0;
  std::string noisy, noisefree;
};

// The metadata file's name for a projections file: ("case/p.txt") gives
// "case/p_noise.txt", ("p.npy") gives "p_noise.txt".
std::string metadataName(const std::string& projections);
// The noise-free projections' name: ("case/p.txt") gives
// "case/p_noisefree.txt".
std::string noiseFreeName(const std::string& projections);

// The file's text; `program` names the writer in its comment line.
std::string metadataText(const Metadata& m, const char* program);

// Reads a metadata file. "" or the reason (a missing key, a value out of
// the model's range, a name with a '/').
std::string readMetadata(const std::string& path, Metadata& m);

// The metadata beside the data file `data` (metadataName), if there is
// one: false when there is none; else true, with `path` its name and
// `problem` empty when it is read and describes `data`, or the reason it
// cannot be used ("not a noise metadata file: ...", "noise metadata of
// another file: ...").
bool metadataBeside(const std::string& data, Metadata& m, std::string& path, std::string& problem);

// The last path component.
std::string baseName(const std::string& path);
// `name` in the folder of `besideFile`.
std::string inFolderOf(const std::string& besideFile, const std::string& name);

}  // namespace noise
