#pragma once
// Whether two file names lead to one file, so that a program can refuse to
// write one of its outputs over one of its inputs or over another output.
// Names are compared where they lead: through symbolic links (a dangling one
// too, since writing through it creates its target), "." and "..", and,
// where both files exist, by device and inode, which also catches hard
// links.

#include <filesystem>
#include <string>

namespace same_file {

// The absolute path `name` leads to, every symbolic link on the way and at
// its end followed (at most 40, as the system does), the rest of the path
// made lexically normal.
std::filesystem::path resolved(const std::string& name);

// Whether writing `a` would write the file `b` names.
bool same(const std::string& a, const std::string& b);

}  // namespace same_file
