#pragma once
// Diagnostics: one line each on standard error, starting with the program's
// name ("voxelbreed: cannot read 'x': Is a directory"). Standard output keeps
// exactly the lines the programs have always printed; everything a user
// should learn beyond them (warnings, the reason a file failed) goes here.

#include <string>

namespace diagnostic {

// The name every line starts with; each program's main sets it before
// anything else. Until then it is "reconbench".
void set_program(const char* name);
const char* program();

// Flushes standard output, then writes "<program>: <text>\n" to standard
// error in one write.
void line(const std::string& text);

// "cannot <action> '<path>': <strerror(error)>", the text of line() for a
// file the system refused; action is a verb such as "open", "read", "write".
std::string file_error(const char* action, const std::string& path, int error);

// "1 circle", "3 circles": a count with its noun, for the messages.
std::string count_of(long long n, const char* noun);

// Why a file that a reader refused could not be read: the error of opening
// it or of reading its first byte (EISDIR for a directory). 0 when it opens
// and reads, so that the refusal is about what it holds.
int read_error(const std::string& path);

}  // namespace diagnostic
