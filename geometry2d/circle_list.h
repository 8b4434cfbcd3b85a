#pragma once
// Circle-list files: configurations stored one after the other, each as a
// count line written with "%d\n" followed by one "%g %g %g\n" line (x, y, r)
// per entry in entry order. "%g" keeps six significant digits; the readers
// read the entries into single precision and widen them, so a configuration
// read back carries at most that precision. The attenuation coefficients are
// never stored: whoever reads a configuration fills them from the settings.
//
// Result codes of the three operations:
//    1  success
//   -1  the file cannot be opened (nothing written, nothing read)
//   -2  the file is malformed or truncated (readers: a count that is missing,
//       not a number, below 2 or above kMaxCircleEntries; an entry with fewer
//       than three numbers or a value that is not finite), or a write failed
//       (save_params). The caller's records are left untouched.

#include <cstdio>
#include <string>
#include <vector>

#include "geometry2d/circ_conf.h"

// Largest entry count a circle-list file may claim for one configuration; a
// larger count is refused as malformed before anything is allocated for it.
inline constexpr int kMaxCircleEntries = 1000000;

// Writes conf onto the open stream in the circle-list format: the count line,
// then one line per entry. Stops at the first write that fails and returns
// false then. conf's data must hold nr_objects entries.
bool write_conf(std::FILE* out, const CircConf& conf);

// Appends conf to the file (created when missing). -2, writing nothing, when
// conf's nr_objects is negative or exceeds its data.
int save_params(const std::string& name, const CircConf& conf);

// Reads the first configuration of the file into conf: nr_objects and a data
// array of exactly nr_objects entries; lac_cyl and lac_circ stay as they are.
// Whatever follows the first configuration is not looked at. An empty file
// holds no configuration and gives -2.
int read_params(const std::string& name, CircConf& conf);

// Reads every configuration of the file, in file order. On success confs holds
// exactly those configurations (its previous contents replaced; their
// coefficients 0, left for the caller), count their number, and the result is
// 1; an empty file (or one of white space only) gives 1 with count 0. Reading
// ends at the end of the input; anything else where a count should stand is a
// malformed file. On -1 and -2 confs and count are left unchanged.
int read_more_params(const std::string& name, std::vector<CircConf>& confs, int& count);

// The configuration as a circle-list file gives it back: written as
// save_params writes it, read as read_more_params reads it (six significant
// digits, single precision widened). The coefficients are kept. A
// configuration that cannot pass through (no memory for the text) is
// returned as it is.
CircConf as_listed(const CircConf& conf);
