#pragma once
// Programs that a test runs as another user than its own (root only). That
// user may not reach the build tree at all (a clone in a directory only root
// may enter, as mktemp -d makes and as /root is), so it runs a copy of the
// program, in a private directory that user can enter.
#include <sys/types.h>

#include <optional>
#include <string>

namespace kv::test {

struct OtherUser {
  std::string name;
  uid_t uid = 0;
  gid_t gid = 0;  // the user's group; the program runs with no other group
};

// The user called `name` on this system, if there is one.
std::optional<OtherUser> FindUser(const std::string& name);

// Whether `user` may search every directory on the way to `path` (links
// followed) and has each of the rights of `mode` (R_OK, W_OK, X_OK) on it,
// by its owner, group and mode bits.
bool Reaches(const OtherUser& user, const std::string& path, int mode);

// A copy of `executable` that `user` can run, whatever lies between it and the
// original: a new directory in the temporary directory (or /tmp) that only
// the user and root may enter. Removed with the object.
class CopyForUser {
 public:
  CopyForUser(const std::string& executable, const OtherUser& user);
  ~CopyForUser();
  CopyForUser(const CopyForUser&) = delete;
  CopyForUser& operator=(const CopyForUser&) = delete;

  const OtherUser& User() const { return user_; }
  const std::string& Directory() const { return directory_; }
  const std::string& Path() const { return path_; }
  // Empty when the user can run the copy. Otherwise why not: no temporary
  // directory the user can reach, or a library the program loads (as ldd
  // lists them) that is missing or out of the user's reach. A test skips
  // with it.
  const std::string& Obstacle() const { return obstacle_; }

 private:
  OtherUser user_;
  std::string directory_;
  std::string path_;
  std::string obstacle_;
};

}  // namespace kv::test
