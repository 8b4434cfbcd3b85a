#pragma once
// Array files found by their content: a file that starts with the .npy magic
// is read as .npy, one that starts like a TIFF as TIFF, whatever its name;
// anything else is left to the text readers.

#include <string>

#include "arrays/npy_file.h"

enum class ArrayFormat { kText, kNpy, kTiff };

// The format the first bytes of the file show; kText for everything else,
// also a file that cannot be opened (the text reader then says why) and
// anything but a regular file (a pipe is read as text, from its start).
ArrayFormat sniffArrayFormat(const std::string& path);

// Reads an .npy or TIFF file. "" on success; else the reason, one line
// without the file's name: the system's error ("No such file or directory")
// or what the format refuses.
std::string readArrayFile(const std::string& path, npy::Array& out);

// Writes `a` as .npy, whole (the target is replaced only once everything is
// written). "" or the reason.
std::string writeNpyFile(const std::string& path, const npy::Array& a);

// A 2D picture of width x height bytes, row 0 first (the top row of a
// rendered pipe, as the PGM image stores it): as .npy, shape (height, width)
// uint8 0 / 1 (any non-zero byte is 1); as TIFF one 8-bit grey page of
// that size named `pageName`, set pixels 255, the tags of every TIFF the
// programs write (one pixel per picture unit, ResolutionUnit none). "" or
// the reason; nothing is written on failure.
std::string writePictureNpy(const std::string& path, const unsigned char* pixels, int width,
                            int height);
std::string writePictureTiff(const std::string& path, const unsigned char* pixels, int width,
                             int height, const std::string& pageName);

// The name of the file beside `path` with `suffix` put before its
// extension: ("case/proj.npy", "_noisefree") gives "case/proj_noisefree.npy",
// ("proj", "_noise") gives "proj_noise". The extension is what follows the
// last '.' of the last path component, when that dot is not its first
// character.
std::string besideName(const std::string& path, const std::string& suffix);
// The same with the extension replaced: ("proj.txt", "_noise", ".txt").
std::string besideName(const std::string& path, const std::string& suffix,
                       const std::string& extension);
