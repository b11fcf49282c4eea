// The file module: a file read whole into one self-describing block, the
// file object, and the path routine that names it.
#pragma once

namespace path {

// The text after the last "/" of path, inside path; path itself when it
// holds no "/".
const char* filename(const char* path);

}  // namespace path

namespace file {

// Builds the file object of path: "File object " and the base name (the
// heading), the path, the open descriptor, the block's length and the
// file's content, every string ended by a zero byte. The object's address
// is its heading's. Null when the file cannot be opened or its object
// cannot be had.
char* open(const char* path);

// The content of an object, ended by a zero byte.
char* content(char* object);

// Closes the object's descriptor and gives its block back.
void close(char* object);

}  // namespace file
