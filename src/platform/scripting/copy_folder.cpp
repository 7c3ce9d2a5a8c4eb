// CopyFolder: a walk of the source tree that mirrors its folders, with the files copied by
// a pool of workers.
//
// The walk lists each folder, creates its subfolders and hands its files and links to the
// workers; only then does it descend. A folder's descriptors (source and copy) live as long
// as some of its files are still being copied, and the copy receives the source's mode and
// times when the last of them is done, so nothing written later changes them. A failing item
// does not stop the copy: the others are copied and the first failure is reported at the
// end. The copy is synced once, with syncfs on the destination's file system, rather than
// file by file. When no worker can start, the walk copies each file itself.
//
// An item that a listing named and the copy could not copy fails the copy: one gone since
// its folder was listed ("File not found" for a file or link, "Path not found" for a
// folder, as for a missing item named by a path), and one that another item replaced under
// the same name (of another type, or where the listing gives inode numbers, another inode)
// alike. A move deletes its source only after a copy that succeeded, so it never deletes an
// item that the copy listed and missed. A window remains: the deletion lists the tree
// afresh, so an item that arrives in an already listed folder of the source after the copy
// listed it (written there, or moved there from a folder not yet listed) is deleted without
// having been copied. And a folder whose entries take more than one read (some thousands;
// each read is atomic against a rename) is not listed atomically: an item renamed within it
// while it is listed may be seen under neither name.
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
#include "worker_threads.h"

namespace ostrel::scripting {
namespace {

// Files waiting to be copied, and folders whose descriptors they keep open, at most.
constexpr size_t kMaxQueuedFiles = 4096;
constexpr size_t kMaxOpenFolders = 32;
constexpr unsigned kMaxWorkers = 8;

int open_directory(int dir_fd, const char* name) {
  return openat(dir_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// What a folder's listing said of one of its entries: its type and its inode number (0 where
// the listing's numbers are not those of the items).
struct Listed {
  unsigned char type;
  ino_t inode;
};

// Whether the item now open under a listed name is the item listed. An item on another
// device than its folder (a mount point) is listed with the inode that it covers, so only its
// type is compared.
bool is_listed_item(const struct stat& st, const Listed& listed, dev_t folder_dev) {
  if (IFTODT(st.st_mode) != listed.type) return false;
  return listed.inode == 0 || st.st_dev != folder_dev || st.st_ino == listed.inode;
}

// The first failure of a copy, from any thread.
class Failure {
 public:
  void record(HRESULT code) {
    std::lock_guard lock(mutex_);
    if (!code_) code_ = code;
  }
  void record_errno(int err, ItemKind kind) { record(code_for_errno(err, kind)); }
  // A listed item that is gone, or that another item replaced under its name.
  void record_not_copied(ItemKind kind) { record_errno(ENOENT, kind); }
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
  dev_t source_device() const { return st_.st_dev; }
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

  // Copies the listed file or link `name`; what fails is recorded.
  void copy(const FolderPair& dirs, const char* name, const Listed& listed) {
    if (listed.type == DT_LNK) return copy_link_entry(dirs, name, listed);
    int in = openat(dirs.source(), name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (in < 0) {
      if (errno == ELOOP) return failure_.record_not_copied(ItemKind::kFile);  // a link now
      return failure_.record_errno(errno, ItemKind::kFile);
    }
    struct stat st;
    if (fstat(in, &st) != 0) {
      failure_.record_errno(errno, ItemKind::kFile);
    } else if (!is_listed_item(st, listed, dirs.source_device())) {
      failure_.record_not_copied(ItemKind::kFile);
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
  // The link is opened itself and read through its descriptor, so what is copied is the
  // link that was checked.
  void copy_link_entry(const FolderPair& dirs, const char* name, const Listed& listed) {
    int link = openat(dirs.source(), name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (link < 0) return failure_.record_errno(errno, ItemKind::kFile);
    struct stat st;
    struct stat existing;
    bool exists;
    if (fstat(link, &st) != 0) {
      failure_.record_errno(errno, ItemKind::kFile);
    } else if (!is_listed_item(st, listed, dirs.source_device())) {
      failure_.record_not_copied(ItemKind::kFile);
    } else if (may_replace(dirs, name, existing, exists)) {
      CopyTarget to{dirs.target(), name, true, false, false, exists ? &existing : nullptr};
      if (int err = copy_link(link, "", to)) failure_.record_errno(err, ItemKind::kFile);
    }
    close(link);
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

// Workers that copy the files handed to them; without any, the walk copies each file itself.
class CopyPool {
 public:
  CopyPool(unsigned workers, EntryCopier& copier, Failure& failure)
      : copier_(copier), failure_(failure) {
    running_ = threads_.start(workers, [this] { work(); });
  }
  CopyPool(const CopyPool&) = delete;
  CopyPool& operator=(const CopyPool&) = delete;
  ~CopyPool() { finish(); }

  void submit(std::shared_ptr<FolderPair> dirs, const char* name, const Listed& listed) {
    Job job{std::move(dirs), name, listed};
    if (running_ == 0) return run(job);
    std::unique_lock lock(mutex_);
    room_.wait(lock, [&] { return jobs_.size() < kMaxQueuedFiles; });
    jobs_.push_back(std::move(job));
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
    threads_.join();
  }

 private:
  struct Job {
    std::shared_ptr<FolderPair> dirs;
    std::string name;
    Listed listed;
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
      run(job);
      std::lock_guard lock(mutex_);
      room_.notify_all();
    }
  }

  // Copies one file; running out of memory fails that file, as any other failure would.
  void run(Job& job) noexcept {
    try {
      copier_.copy(*job.dirs, job.name.c_str(), job.listed);
    } catch (const std::bad_alloc&) {
      failure_.record(E_OUTOFMEMORY);
    }
    job.dirs.reset();  // may close the folder pair and set its times
  }

  EntryCopier& copier_;
  Failure& failure_;
  std::mutex mutex_;
  std::condition_variable ready_, room_;
  std::deque<Job> jobs_;
  std::vector<std::weak_ptr<FolderPair>> open_folders_;
  bool done_ = false;
  unsigned running_ = 0;
  WorkerThreads threads_;  // last: joined before the rest goes
};

class CopyWalk {
 public:
  CopyWalk(int source_root, int target_root, bool overwrite)
      : sources_(source_root),
        targets_(target_root),
        copier_(overwrite, failure_),
        pool_(std::min(usable_cores(), kMaxWorkers), copier_, failure_) {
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
      // `enter` reads the name before it lists the next level, which may move this one.
      enter(level.entries.name(sub.index), sub.fresh, level.listed(sub.index), level.device);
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
    dev_t device = 0;            // of the source folder
    bool inodes_listed = false;  // the listing's inode numbers are the items' own
    Listed listed(size_t i) const {
      return {entries.type(i), inodes_listed ? entries.inode(i) : 0};
    }
  };

  // Lists the folder now on top, hands its files to the pool and creates its subfolders.
  void begin_level(bool fresh) {
    levels_.emplace_back();
    Level& level = levels_.back();
    struct stat st {};
    fstat(sources_.top(), &st);
    if (int err = level.entries.read(sources_.top())) failure_.record_errno(err, ItemKind::kFolder);
    level.device = st.st_dev;
    level.inodes_listed =
        level.entries.self_inode() != 0 && level.entries.self_inode() == st.st_ino;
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
      if (level.entries.type(i) == DT_UNKNOWN)
        level.entries.set_type(i, entry_type(sources_.top(), name));
      switch (level.entries.type(i)) {
        case DT_DIR:
          create_subfolder(level, i, fresh);
          break;
        case DT_REG:
        case DT_LNK:
          pool_.submit(dirs, name, level.listed(i));
          break;
        case DT_UNKNOWN:
          failure_.record_not_copied(ItemKind::kFile);  // gone since it was listed
          break;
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

  void enter(const char* name, bool fresh, const Listed& listed, dev_t parent_device) {
    int target = open_directory(targets_.top(), name);
    if (target < 0) {
      // Something that is not a folder holds the name.
      return failure_.record(errno == ELOOP || errno == ENOTDIR
                                 ? CTL_E_FILEALREADYEXISTS
                                 : code_for_errno(errno, ItemKind::kFolder));
    }
    if (int err = sources_.push(name)) {
      close(target);
      // ENOENT: gone since it was listed; ELOOP, ENOTDIR: a link or a file holds the name now.
      if (err == ENOENT || err == ELOOP || err == ENOTDIR)
        return failure_.record_not_copied(ItemKind::kFolder);
      return failure_.record_errno(err, ItemKind::kFolder);
    }
    struct stat st;
    HRESULT refusal = S_OK;
    if (fstat(sources_.top(), &st) != 0)
      refusal = code_for_errno(errno, ItemKind::kFolder);
    else if (!is_listed_item(st, listed, parent_device))
      refusal = code_for_errno(ENOENT, ItemKind::kFolder);  // another folder under its name
    else if (st.st_dev == target_dev_ && st.st_ino == target_ino_)
      refusal = CTL_E_PERMISSIONDENIED;  // the destination, moved inside the source meanwhile
    if (refusal != S_OK) {
      sources_.pop();
      close(target);
      return failure_.record(refusal);
    }
    targets_.push_open(target);
    begin_level(fresh);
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
