/*
 * Takes a file's identity from stat (device, node, size and modification time to the nanosecond)
 * and later checks a name against it, so a frame walk serves only the file it was made from.
 */
#include "io/framewalk.h"

#include <sys/stat.h>

bool TVXFrameWalk::Identify(const std::string& FileName) {
  struct stat st {};
  if (::stat(FileName.c_str(), &st) != 0) {
    // Size -1 marks a walk with no identity; Describes checks it first, so after a failed Identify
    // no file ever matches.
    Size = -1;
    return false;
  }
  Device = uint64_t(st.st_dev);
  Node = uint64_t(st.st_ino);
  Size = int64_t(st.st_size);
  Seconds = int64_t(st.st_mtim.tv_sec);
  Nanoseconds = int64_t(st.st_mtim.tv_nsec);
  return true;
}

bool TVXFrameWalk::Describes(const std::string& FileName) const {
  if (Size < 0) return false;
  struct stat st {};
  if (::stat(FileName.c_str(), &st) != 0) return false;
  return uint64_t(st.st_dev) == Device && uint64_t(st.st_ino) == Node && int64_t(st.st_size) == Size &&
         int64_t(st.st_mtim.tv_sec) == Seconds && int64_t(st.st_mtim.tv_nsec) == Nanoseconds;
}
