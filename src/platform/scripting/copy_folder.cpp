// CopyFolder: a walk of the source tree that mirrors its folders, with the files copied by
// a pool of workers.
//
// The walk lists each folder, creates its subfolders and hands its files and links to the
// workers; only then does it descend. A folder's descriptors (source and copy) live as long
// as some of its files are still being copied, and the copy receives the source's mode and
// times when the last of them is done, so nothing written later changes them. A failing item
// does not stop the copy: the others are copied and the first failure is reported at the
// end. The copy is synced once, with syncfs on the destination's file system, rather than
// file by file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "errors.h"
#include "file_copy.h"
#include "item_info.h"
#include "operations.h"
#include "parallel_walk.h"
#include "paths.h"
#include "tree_walk.h"

namespace ostrel::scripting {
namespace {

// Files waiting to be copied, and folders whose descriptors they keep open, at most.
constexpr size_t kMaxQueuedFiles = 4096;
constexpr size_t kMaxOpenFolders = 32;
constexpr unsigned kMaxWorkers = 8;

int open_directory(int dir_fd, const char* name) {
  return openat(dir_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// The first failure of a copy, from any thread.
class Failure {
 public:
  void record(HRESULT code) {
    std::lock_guard lock(mutex_);
    if (!code_) code_ = code;
  }
  void record_errno(int err, ItemKind kind) { record(code_for_errno(err, kind)); }
  std::optional<HRESULT> get() {
    std::lock_guard lock(mutex_);
    return code_;
  }

 private:
  std::mutex mutex_;
  std::optional<HRESULT> code_;
};

// One folder of the source and its copy, open while its files are copied.
class FolderPair {
 public:
  FolderPair(int source, int target, bool fresh, const struct stat& mode_and_times,
             Failure& failure)
      : source_(source), target_(target), fresh_(fresh), st_(mode_and_times), failure_(failure) {}
  FolderPair(const FolderPair&) = delete;
  FolderPair& operator=(const FolderPair&) = delete;
  // The copy takes the source's mode and times once nothing more is written into it.
  ~FolderPair() {
    struct timespec times[2] = {st_.st_atim, st_.st_mtim};
    if (fchmod(target_, st_.st_mode & 07777) != 0 || futimens(target_, times) != 0)
      failure_.record_errno(errno, ItemKind::kFolder);
    close(source_);
    close(target_);
  }
  int source() const { return source_; }
  int target() const { return target_; }
  bool fresh() const { return fresh_; }

 private:
  int source_, target_;
  bool fresh_;  // created by this copy: nothing in it to replace
  struct stat st_;
  Failure& failure_;
};

// Copies one file or link of a folder pair.
class EntryCopier {
 public:
  EntryCopier(bool overwrite, Failure& failure) : overwrite_(overwrite), failure_(failure) {}

  void copy(const FolderPair& dirs, const char* name, unsigned char type) {
    if (type == DT_LNK) return copy_link_entry(dirs, name);
    int in = openat(dirs.source(), name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (in < 0) {
      if (errno == ELOOP) return copy_link_entry(dirs, name);  // a link now
      if (errno != ENOENT) failure_.record_errno(errno, ItemKind::kFile);
      return;
    }
    struct stat st;
    if (fstat(in, &st) != 0) {
      failure_.record_errno(errno, ItemKind::kFile);
    } else if (!S_ISREG(st.st_mode)) {
      failure_.record(S_ISDIR(st.st_mode) ? CTL_E_PATHFILEACCESSERROR : CTL_E_BADFILENAMEORNUMBER);
    } else {
      struct stat existing;
      bool exists;
      if (may_replace(dirs, name, existing, exists)) {
        CopyTarget to{dirs.target(), name, exists, false, false, exists ? &existing : nullptr};
        if (int err = copy_regular_file(in, st, to)) failure_.record_errno(err, ItemKind::kFile);
      }
    }
    close(in);
  }

 private:
  void copy_link_entry(const FolderPair& dirs, const char* name) {
    struct stat existing;
    bool exists;
    if (!may_replace(dirs, name, existing, exists)) return;
    CopyTarget to{dirs.target(), name, true, false, false, exists ? &existing : nullptr};
    if (int err = copy_link(dirs.source(), name, to)) failure_.record_errno(err, ItemKind::kFile);
  }

  // Checks an existing destination entry (its status goes to `st`); true when it may be
  // replaced.
  bool may_replace(const FolderPair& dirs, const char* name, struct stat& st, bool& exists) {
    exists = false;
    if (dirs.fresh()) return true;
    if (fstatat(dirs.target(), name, &st, AT_SYMLINK_NOFOLLOW) != 0) return true;
    exists = true;
    HRESULT refusal = S_OK;
    if (S_ISDIR(st.st_mode))
      refusal = CTL_E_PERMISSIONDENIED;
    else if (!overwrite_)
      refusal = CTL_E_FILEALREADYEXISTS;
    else if (entry_is_read_only(dirs.target(), name, st.st_mode))
      refusal = CTL_E_PERMISSIONDENIED;
    if (refusal == S_OK) return true;
    failure_.record(refusal);
    return false;
  }

  bool overwrite_;
  Failure& failure_;
};

// Workers that copy the files handed to them.
class CopyPool {
 public:
  CopyPool(unsigned workers, EntryCopier& copier) : copier_(copier) {
    for (unsigned i = 0; i < workers; ++i) threads_.emplace_back([this] { work(); });
  }
  CopyPool(const CopyPool&) = delete;
  CopyPool& operator=(const CopyPool&) = delete;
  ~CopyPool() { finish(); }

  void submit(std::shared_ptr<FolderPair> dirs, const char* name, unsigned char type) {
    std::unique_lock lock(mutex_);
    room_.wait(lock, [&] { return jobs_.size() < kMaxQueuedFiles; });
    jobs_.push_back({std::move(dirs), name, type});
    ready_.notify_one();
  }

  // Waits until fewer folders than the bound keep descriptors for queued files.
  void wait_for_folder_room(const std::weak_ptr<FolderPair>& newest) {
    std::unique_lock lock(mutex_);
    open_folders_.push_back(newest);
    room_.wait(lock, [&] {
      std::erase_if(open_folders_, [](auto& w) { return w.expired(); });
      return open_folders_.size() < kMaxOpenFolders;
    });
  }

  void finish() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
      ready_.notify_all();
    }
    for (auto& t : threads_)
      if (t.joinable()) t.join();
    threads_.clear();
  }

 private:
  struct Job {
    std::shared_ptr<FolderPair> dirs;
    std::string name;
    unsigned char type;
  };

  void work() {
    for (;;) {
      Job job;
      {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return !jobs_.empty() || done_; });
        if (jobs_.empty()) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      copier_.copy(*job.dirs, job.name.c_str(), job.type);
      job.dirs.reset();  // may close the folder pair and set its times
      std::lock_guard lock(mutex_);
      room_.notify_all();
    }
  }

  EntryCopier& copier_;
  std::mutex mutex_;
  std::condition_variable ready_, room_;
  std::deque<Job> jobs_;
  std::vector<std::weak_ptr<FolderPair>> open_folders_;
  bool done_ = false;
  std::vector<std::thread> threads_;
};

class CopyWalk {
 public:
  CopyWalk(int source_root, int target_root, bool overwrite)
      : sources_(source_root),
        targets_(target_root),
        copier_(overwrite, failure_),
        pool_(std::min(usable_cores(), kMaxWorkers), copier_) {
    struct stat st;
    if (fstat(target_root, &st) == 0) target_dev_ = st.st_dev, target_ino_ = st.st_ino;
  }

  // The first failure, if any.
  std::optional<HRESULT> run(bool target_fresh) {
    begin_level(target_fresh);
    while (!levels_.empty()) {
      Level& level = levels_.back();
      if (level.next == level.subfolders.size()) {
        leave();
        continue;
      }
      const Subfolder sub = level.subfolders[level.next++];
      enter(level.entries.name(sub.index), sub.fresh);
    }
    pool_.finish();
    if (syncfs(targets_.top()) != 0) failure_.record_errno(errno, ItemKind::kFolder);
    return failure_.get();
  }

 private:
  struct Subfolder {
    size_t index;
    bool fresh;
  };
  struct Level {
    EntryList entries;
    std::vector<Subfolder> subfolders;
    size_t next = 0;
  };

  // Lists the folder now on top, hands its files to the pool and creates its subfolders.
  void begin_level(bool fresh) {
    levels_.emplace_back();
    Level& level = levels_.back();
    struct stat st {};
    fstat(sources_.top(), &st);
    if (int err = level.entries.read(sources_.top())) failure_.record_errno(err, ItemKind::kFolder);
    int source = openat(sources_.top(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int target = openat(targets_.top(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (source < 0 || target < 0) {
      failure_.record_errno(errno, ItemKind::kFolder);
      if (source >= 0) close(source);
      if (target >= 0) close(target);
      return;
    }
    auto dirs = std::make_shared<FolderPair>(source, target, fresh, st, failure_);
    for (size_t i = 0; i < level.entries.size(); ++i) {
      const char* name = level.entries.name(i);
      between_entries("copy", sources_.top(), name);
      unsigned char type = level.entries.type(i);
      if (type == DT_UNKNOWN) type = entry_type(sources_.top(), name);
      switch (type) {
        case DT_DIR:
          create_subfolder(level, i, fresh);
          break;
        case DT_REG:
        case DT_LNK:
          pool_.submit(dirs, name, type);
          break;
        case DT_UNKNOWN:
          break;  // gone since it was listed
        default:
          failure_.record(CTL_E_BADFILENAMEORNUMBER);  // a socket, FIFO or device
      }
    }
    pool_.wait_for_folder_room(dirs);
  }

  void create_subfolder(Level& level, size_t index, bool parent_fresh) {
    const char* name = level.entries.name(index);
    if (mkdirat(targets_.top(), name, 0700) == 0) {
      level.subfolders.push_back({index, true});
    } else if (errno == EEXIST && !parent_fresh) {
      level.subfolders.push_back({index, false});  // merged into
    } else {
      failure_.record_errno(errno, ItemKind::kFolder);
    }
  }

  void enter(const char* name, bool fresh) {
    int target = open_directory(targets_.top(), name);
    if (target < 0) {
      // Something that is not a folder holds the name.
      return failure_.record(errno == ELOOP || errno == ENOTDIR
                                 ? CTL_E_FILEALREADYEXISTS
                                 : code_for_errno(errno, ItemKind::kFolder));
    }
    if (int err = sources_.push(name)) {
      close(target);
      if (err == ELOOP || err == ENOTDIR) return copy_changed_entry(name, fresh);
      if (err != ENOENT) failure_.record_errno(err, ItemKind::kFolder);
      return;
    }
    struct stat st;
    if (fstat(sources_.top(), &st) == 0 && st.st_dev == target_dev_ && st.st_ino == target_ino_) {
      // The destination itself inside the source (it moved there during the copy).
      sources_.pop();
      close(target);
      return failure_.record(CTL_E_PERMISSIONDENIED);
    }
    targets_.push_open(target);
    begin_level(fresh);
  }

  // A listed subfolder turned into a link or a file: copied as what it is now, in place of
  // the folder made for it.
  void copy_changed_entry(const char* name, bool fresh) {
    if (fresh) unlinkat(targets_.top(), name, AT_REMOVEDIR);
    unsigned char type = entry_type(sources_.top(), name);
    if (type != DT_REG && type != DT_LNK) return;
    int source = openat(sources_.top(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int target = openat(targets_.top(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (source < 0 || target < 0) {
      if (source >= 0) close(source);
      if (target >= 0) close(target);
      return failure_.record_errno(errno, ItemKind::kFolder);
    }
    struct stat st {};
    fstat(target, &st);  // the parent copy keeps its own mode and times
    FolderPair dirs(source, target, false, st, failure_);
    copier_.copy(dirs, name, type);
  }

  void leave() {
    levels_.pop_back();
    if (levels_.empty()) return;
    if (int err = sources_.pop()) failure_.record_errno(err, ItemKind::kFolder);
    if (int err = targets_.pop()) failure_.record_errno(err, ItemKind::kFolder);
    if (sources_.depth() != targets_.depth()) fail(CTL_E_PATHFILEACCESSERROR);
  }

  DirStack sources_;
  DirStack targets_;
  Failure failure_;
  EntryCopier copier_;
  CopyPool pool_;
  dev_t target_dev_ = 0;
  ino_t target_ino_ = 0;
  std::vector<Level> levels_;
};

// Refuses a destination that is the source or lies inside it, by device and inode: the
// folder `parent_fd` and each of its ancestors up to the root is compared with the source.
void refuse_copy_into_itself(int parent_fd, const struct stat& source) {
  int fd = openat(parent_fd, ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  while (fd >= 0) {
    struct stat st;
    if (fstat(fd, &st) != 0) break;
    if (st.st_dev == source.st_dev && st.st_ino == source.st_ino) {
      close(fd);
      fail(CTL_E_PERMISSIONDENIED);
    }
    int up = openat(fd, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
    struct stat up_st;
    bool at_root = up < 0 || fstat(up, &up_st) != 0 ||
                   (up_st.st_dev == st.st_dev && up_st.st_ino == st.st_ino);
    close(fd);
    if (at_root) {
      if (up >= 0) close(up);
      return;
    }
    fd = up;
  }
  if (fd >= 0) close(fd);
}

int open_parent_of(const Location& target) {
  if (target.parent())
    return openat(target.parent()->fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  std::string parent(split_parent(target.path()).parent);
  return open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

}  // namespace

void copy_folder(const Location& source, const std::string& destination, bool overwrite) {
  int source_fd = open_folder_at(source.dir_fd(), source.at_name());
  if (source_fd < 0) fail_errno(errno == ELOOP ? ENOTDIR : errno, ItemKind::kFolder);
  DirStack guard(source_fd);  // closes it on every path out
  struct stat source_st;
  if (fstat(source_fd, &source_st) != 0) fail_errno(errno, ItemKind::kFolder);

  Location target = locate(destination);
  if (target.name().empty()) fail(CTL_E_PERMISSIONDENIED);
  int parent_fd = open_parent_of(target);
  if (parent_fd < 0) fail_errno(errno == ENOENT ? ENOTDIR : errno, ItemKind::kFolder);
  DirStack parent_guard(parent_fd);
  refuse_copy_into_itself(parent_fd, source_st);

  std::string name(target.name());
  bool fresh = false;
  if (mkdirat(parent_fd, name.c_str(), 0700) == 0) {
    fresh = true;
  } else if (errno != EEXIST) {
    fail_errno(errno, ItemKind::kFolder);
  }
  int target_fd = open_directory(parent_fd, name.c_str());
  if (target_fd < 0)
    fail(errno == ELOOP || errno == ENOTDIR ? CTL_E_FILEALREADYEXISTS
                                            : code_for_errno(errno, ItemKind::kFolder));
  struct stat target_st;
  if (fstat(target_fd, &target_st) != 0 ||
      (target_st.st_dev == source_st.st_dev && target_st.st_ino == source_st.st_ino)) {
    close(target_fd);
    fail(CTL_E_PERMISSIONDENIED);  // onto itself
  }
  int walk_source = dup(source_fd);
  if (walk_source < 0) {
    close(target_fd);
    fail_errno(errno, ItemKind::kFolder);
  }
  auto failure = CopyWalk(walk_source, target_fd, overwrite).run(fresh);
  if (failure) fail(*failure);
}

}  // namespace ostrel::scripting
