#pragma once
// Pictures, PGM images, TOMOTASK task files and projection dumps.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "acquisition2d/projection.h"
#include "geometry2d/circ_conf.h"

// Rasterises `conf` into width * height bytes, row by row; stored row n holds
// y = height - 1 - n (top row first, y grows upward) and pixel (j, i) samples
// the point (j, i) itself. A pixel is `value & 255` when it lies in the wall
// ring (on or inside the outer circle, strictly outside the bore) or on or
// inside any inclusion, else 0.
std::vector<unsigned char> render_conf(const CircConf& conf, int width, int height, int value);

// The largest picture write_PGM renders: 2^30 pixels, a side of 32768.
inline constexpr unsigned long long kMaxPictureBytes = 1ull << 30;

// Writes the raw PGM image "P5 width height value&255\n" followed by the
// render_conf raster. Returns 1, or -1 when the file cannot be created, a
// write or closing it fails, or the picture exceeds kMaxPictureBytes (errno
// then says why: ENOMEM for the size). The image is written whole: on -1 an
// earlier file of that name is untouched.
int write_PGM(const CircConf& conf, int width, int height, int value, const char* file_name);

// Bits of TaskInfo::flags choosing the optional blocks of a task file.
inline constexpr std::uint8_t kTaskImage = 1;     // IMAGE block and NRSOLUTIONS line
inline constexpr std::uint8_t kTaskDuration = 2;  // DURATION line
inline constexpr std::uint8_t kTaskInput = 4;     // INPUT line

// What write_TOMOTASK writes; everything belongs to the caller.
struct TaskInfo {
  const ProjSet* proj_set = nullptr;  // the projections
  const CircConf* conf = nullptr;     // rendered into the IMAGE block (needed with kTaskImage)
  int nr_circles = 0;                 // after NRCIRCLES
  int duration = 0;                   // after DURATION
  std::string input_name;             // after INPUT
  std::uint8_t flags = 0;             // kTaskImage | kTaskDuration | kTaskInput
  std::string file_name;              // file to create; also written after FILE
};

// Creates (or truncates) info.file_name and writes the task file. Returns 1,
// or -1 when the file cannot be created (nothing is written then) or a write
// or closing it fails (the file may then be incomplete).
int write_TOMOTASK(const TaskInfo& info);

// Writes every bin as "%f\n", then an empty line, onto the open `stream`.
// Returns 1.
int dump_proj(const Projection& projection, std::FILE* stream);
