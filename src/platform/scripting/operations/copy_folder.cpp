// CopyFolder: a walk of the source tree that mirrors its folders and copies their files, by
// as many workers as the process has cores.
//
// Workers take whole folders: a worker lists its folder, creates the subfolders in the copy,
// copies the files and links itself, and gives the copy the source's mode and times once
// nothing more is written into it; then it goes on depth first into the subfolders, handing
// one to each worker that waits for work. So one folder of the copy is changed by one worker
// at a time, and workers do not queue on one folder's lock. Handed-out folders are open
// descriptors, a bounded number of them; past that a worker descends itself, so descriptors
// stay bounded by the queue plus each worker's window. A failing item does not stop the
// copy: the others are copied and the first failure is reported at the end. The copy is
// synced once, with syncfs on the destination's file system, rather than file by file. When
// no worker thread can start, the calling thread copies the tree alone.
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
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <optional>
#include <vector>

#include "calls/descriptor.h"
#include "calls/errors.h"
#include "items/item_info.h"
#include "items/place.h"
#include "operations/destination_folder.h"
#include "operations/file_bytes_copy.h"
#include "operations/operations.h"
#include "paths/paths.h"
#include "walks/parallel_walk.h"
#include "walks/tree_walk.h"
#include "walks/worker_threads.h"

namespace ostrel::scripting {
namespace {

// Folder pairs handed out and not yet taken; workers at most (each keeps a few descriptors
// open, within the usual limit of 1024); descriptors each worker keeps per side.
constexpr size_t kMaxQueued = 32;
constexpr unsigned kMaxWorkers = 32;
constexpr size_t kWorkerWindow = 4;

// How a folder of the copy is opened: never through a link.
constexpr int kCopyFolderOpen = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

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
  // Runs one step of the copy; what it throws is recorded and the copy goes on.
  template <class Step>
  void attempt(Step&& step) noexcept {
    try {
      step();
    } catch (const com::ComError& e) {
      record(e.code());
    } catch (const std::bad_alloc&) {
      record(E_OUTOFMEMORY);
    }
  }
  std::optional<HRESULT> get() {
    std::lock_guard lock(mutex_);
    return code_;
  }

 private:
  std::mutex mutex_;
  std::optional<HRESULT> code_;
};

// A folder of the source and its copy, both open and checked, ready to be copied.
struct FolderPair {
  Descriptor source;
  Descriptor target;
  bool fresh;  // created by this copy: nothing in it to replace
};

// The folders of the source and the copy that one worker is in, deepest last.
struct PairStack {
  PairStack(FolderPair& root)
      : sources(root.source.release(), kWorkerWindow),
        targets(root.target.release(), kWorkerWindow) {}
  DirStack sources;
  DirStack targets;
};

// Copies one listed file or link of a folder; throws the service's error.
class EntryCopier {
 public:
  EntryCopier(bool overwrite, CopySession& session) : overwrite_(overwrite), session_(session) {}

  void copy(int source_dir, int target_dir, bool fresh, const char* name, const Listed& listed,
            dev_t source_dev) const {
    // A link is opened itself and read through its descriptor, so what is copied is the
    // link that was checked.
    const bool link = listed.type == DT_LNK;
    const int how =
        link ? O_PATH | O_NOFOLLOW | O_CLOEXEC : O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    Descriptor in(openat(source_dir, name, how));
    if (!in) fail_errno(errno == ELOOP ? ENOENT : errno, ItemKind::kFile);  // ELOOP: a link now
    struct stat st;
    if (fstat(in.get(), &st) != 0) fail_errno(errno, ItemKind::kFile);
    if (!is_listed_item(st, listed, source_dev)) fail(CTL_E_FILENOTFOUND);
    struct stat existing;
    const CopyTarget to{target_dir, name, may_replace(target_dir, fresh, name, existing), false};
    if (link)
      copy_link(in.get(), st, to, session_);
    else
      copy_regular_file(in.get(), st, to, session_);
  }

 private:
  // Checks an existing destination entry (its status goes to `st`); returns it when it may
  // be replaced, null when there is none, and throws when it may not be replaced.
  const struct stat* may_replace(int target_dir, bool fresh, const char* name,
                                 struct stat& st) const {
    if (fresh || fstatat(target_dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return nullptr;
    if (S_ISDIR(st.st_mode)) fail(CTL_E_PERMISSIONDENIED);
    if (!overwrite_) fail(CTL_E_FILEALREADYEXISTS);
    if (entry_is_read_only(target_dir, name, st.st_mode)) fail(CTL_E_PERMISSIONDENIED);
    return &st;
  }

  bool overwrite_;
  CopySession& session_;
};

class CopyWalk {
 public:
  CopyWalk(int target_root, bool overwrite)
      : copier_(overwrite, session_), workers_(std::min(usable_cores(), kMaxWorkers)) {
    struct stat st;
    if (fstat(target_root, &st) == 0) target_dev_ = st.st_dev, target_ino_ = st.st_ino;
  }

  // Copies the tree of `root` with as many workers as can start (the calling thread is one);
  // the first failure, if any.
  std::optional<HRESULT> run(FolderPair root) {
    queue_.push_back(std::move(root));
    {
      WorkerThreads helpers;
      const unsigned started = helpers.start(workers_ - 1, [this] { work(); });
      settle_workers(1 + started);
      work();
    }  // every helper joined
    return failure_.get();
  }

 private:
  struct Subfolder {
    size_t index;
    bool fresh;
    bool handed_out = false;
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

  // The helpers already started wait for the calling thread, which is not idle yet, so none
  // of them can find the copy over before the count is right.
  void settle_workers(unsigned running) {
    std::lock_guard lock(mutex_);
    workers_ = running;
    ready_.notify_all();
  }

  void work() noexcept {
    for (std::optional<FolderPair> pair = take(); pair; pair = take())
      failure_.attempt([&] { copy_tree(*pair); });
  }

  // The next folder to copy, or none when the copy is over.
  std::optional<FolderPair> take() {
    std::unique_lock lock(mutex_);
    idle_.fetch_add(1, std::memory_order_relaxed);
    ready_.wait(lock, [&] { return !queue_.empty() || idle_.load() == workers_; });
    if (queue_.empty()) {
      ready_.notify_all();
      return std::nullopt;
    }
    idle_.fetch_sub(1, std::memory_order_relaxed);
    FolderPair pair = std::move(queue_.front());
    queue_.pop_front();
    return pair;
  }

  // Hands the subfolder `sub` of the level on top of `dirs` to a waiting worker; false when
  // nobody waits, the queue is full, or it could not be opened (the descent meets that).
  bool offer(PairStack& dirs, const Level& level, const Subfolder& sub) {
    if (idle_.load(std::memory_order_relaxed) == 0) return false;
    {
      std::lock_guard lock(mutex_);
      if (queue_.size() >= kMaxQueued) return false;
    }
    std::optional<FolderPair> pair = open_pair(dirs, level, sub, /*quiet=*/true);
    if (!pair) return false;
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(*pair));
    ready_.notify_one();
    return true;
  }

  // Copies the tree of one handed-out folder, depth first.
  void copy_tree(FolderPair& root) {
    const bool fresh = root.fresh;
    PairStack dirs(root);
    std::vector<Level> levels(1);
    copy_level(dirs, levels.back(), fresh);
    while (!levels.empty()) {
      Level& level = levels.back();
      if (level.next == level.subfolders.size()) {
        levels.pop_back();
        if (!levels.empty()) leave(dirs);
        continue;
      }
      const Subfolder sub = level.subfolders[level.next++];
      if (sub.handed_out || offer(dirs, level, sub)) continue;
      std::optional<FolderPair> pair = open_pair(dirs, level, sub, /*quiet=*/false);
      if (!pair) continue;
      dirs.sources.push_open(pair->source.release());
      dirs.targets.push_open(pair->target.release());
      levels.emplace_back();  // may move `level`
      copy_level(dirs, levels.back(), sub.fresh);
    }
  }

  // Lists the folder on top, creates its subfolders in the copy, hands what it can of them
  // to waiting workers, copies its files and links, and gives the copy its mode and times.
  void copy_level(PairStack& dirs, Level& level, bool fresh) {
    const int source = dirs.sources.top();
    const int target = dirs.targets.top();
    struct stat st;
    if (fstat(source, &st) != 0) return failure_.record_errno(errno, ItemKind::kFolder);
    if (int err = level.entries.read(source)) failure_.record_errno(err, ItemKind::kFolder);
    level.device = st.st_dev;
    level.inodes_listed =
        level.entries.self_inode() != 0 && level.entries.self_inode() == st.st_ino;
    std::vector<size_t> files;
    for (size_t i = 0; i < level.entries.size(); ++i) {
      const char* name = level.entries.name(i);
      if (level.entries.type(i) == DT_UNKNOWN) level.entries.set_type(i, entry_type(source, name));
      if (level.entries.type(i) != DT_DIR) {
        files.push_back(i);
        continue;
      }
      between_entries("copy", source, name);
      create_subfolder(target, level, i, fresh);
    }
    for (Subfolder& sub : level.subfolders) sub.handed_out = offer(dirs, level, sub);
    for (size_t i : files) {
      const char* name = level.entries.name(i);
      between_entries("copy", source, name);
      switch (level.entries.type(i)) {
        case DT_REG:
        case DT_LNK:
          failure_.attempt(
              [&] { copier_.copy(source, target, fresh, name, level.listed(i), level.device); });
          break;
        case DT_UNKNOWN:
          failure_.record_not_copied(ItemKind::kFile);  // gone since it was listed
          break;
        default:
          failure_.record(CTL_E_BADFILENAMEORNUMBER);  // a socket, FIFO or device
      }
    }
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (fchmod(target, st.st_mode & 07777) != 0 || futimens(target, times) != 0)
      failure_.record_errno(errno, ItemKind::kFolder);
  }

  void create_subfolder(int target, Level& level, size_t index, bool parent_fresh) {
    if (mkdirat(target, level.entries.name(index), 0700) == 0) {
      level.subfolders.push_back({index, true});
    } else if (errno == EEXIST && !parent_fresh) {
      level.subfolders.push_back({index, false});  // merged into
    } else {
      failure_.record_errno(errno, ItemKind::kFolder);
    }
  }

  // Opens the subfolder `sub` of the level on top of `dirs` on both sides and checks that the
  // source is the folder listed and not the copy itself. A failure is recorded, unless
  // `quiet` (the caller then descends and meets it again).
  std::optional<FolderPair> open_pair(PairStack& dirs, const Level& level, const Subfolder& sub,
                                      bool quiet) {
    const char* name = level.entries.name(sub.index);
    HRESULT refusal = S_OK;
    Descriptor target(openat(dirs.targets.top(), name, kCopyFolderOpen));
    Descriptor source;
    struct stat st;
    if (!target) {
      // Something that is not a folder holds the name.
      refusal = errno == ELOOP || errno == ENOTDIR ? CTL_E_FILEALREADYEXISTS
                                                   : code_for_errno(errno, ItemKind::kFolder);
    } else if (source.reset(open_folder_at(dirs.sources.top(), name)); !source) {
      // ENOENT: gone since it was listed; ELOOP, ENOTDIR: a link or a file holds the name now.
      const bool gone = errno == ENOENT || errno == ELOOP || errno == ENOTDIR;
      refusal = code_for_errno(gone ? ENOENT : errno, ItemKind::kFolder);
    } else if (fstat(source.get(), &st) != 0) {
      refusal = code_for_errno(errno, ItemKind::kFolder);
    } else if (!is_listed_item(st, level.listed(sub.index), level.device)) {
      refusal = code_for_errno(ENOENT, ItemKind::kFolder);  // another folder under its name
    } else if (st.st_dev == target_dev_ && st.st_ino == target_ino_) {
      refusal = CTL_E_PERMISSIONDENIED;  // the destination, moved inside the source meanwhile
    }
    if (refusal == S_OK) return FolderPair{std::move(source), std::move(target), sub.fresh};
    if (!quiet) failure_.record(refusal);
    return std::nullopt;
  }

  void leave(PairStack& dirs) {
    if (int err = dirs.sources.pop()) failure_.record_errno(err, ItemKind::kFolder);
    if (int err = dirs.targets.pop()) failure_.record_errno(err, ItemKind::kFolder);
    if (dirs.sources.depth() != dirs.targets.depth()) fail(CTL_E_PATHFILEACCESSERROR);
  }

  Failure failure_;
  CopySession session_;
  EntryCopier copier_;
  dev_t target_dev_ = 0;
  ino_t target_ino_ = 0;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<FolderPair> queue_;
  unsigned workers_;  // guarded by mutex_ (the workers that run)
  std::atomic<unsigned> idle_{0};
};

// Refuses a destination that is the source or lies inside it, by device and inode: the
// folder `parent_fd` and each of its ancestors up to the root is compared with the source.
void refuse_copy_into_itself(int parent_fd, const struct stat& source) {
  Descriptor fd(openat(parent_fd, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  while (fd) {
    struct stat st;
    if (fstat(fd.get(), &st) != 0) return;
    if (st.st_dev == source.st_dev && st.st_ino == source.st_ino) fail(CTL_E_PERMISSIONDENIED);
    Descriptor up(openat(fd.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat up_st;
    if (!up || fstat(up.get(), &up_st) != 0 ||
        (up_st.st_dev == st.st_dev && up_st.st_ino == st.st_ino))
      return;  // at the root
    fd = std::move(up);
  }
}

}  // namespace

void copy_folder(const Location& source, const std::string& destination, bool overwrite) {
  Descriptor source_fd(open_folder_at(source.dir_fd(), source.at_name()));
  if (!source_fd) fail_errno(errno == ELOOP ? ENOTDIR : errno, ItemKind::kFolder);
  struct stat source_st;
  if (fstat(source_fd.get(), &source_st) != 0) fail_errno(errno, ItemKind::kFolder);

  Location target = reach_place(destination).where;
  if (target.name().empty()) fail(CTL_E_PERMISSIONDENIED);
  Descriptor parent = open_destination_folder(target);
  refuse_copy_into_itself(parent.get(), source_st);

  std::string name(target.name());
  bool fresh = false;
  if (mkdirat(parent.get(), name.c_str(), 0700) == 0) {
    fresh = true;
  } else if (errno != EEXIST) {
    fail_errno(errno, ItemKind::kFolder);
  }
  Descriptor target_fd(openat(parent.get(), name.c_str(), kCopyFolderOpen));
  if (!target_fd)
    fail(errno == ELOOP || errno == ENOTDIR ? CTL_E_FILEALREADYEXISTS
                                            : code_for_errno(errno, ItemKind::kFolder));
  struct stat target_st;
  if (fstat(target_fd.get(), &target_st) != 0 ||
      (target_st.st_dev == source_st.st_dev && target_st.st_ino == source_st.st_ino))
    fail(CTL_E_PERMISSIONDENIED);  // onto itself
  Descriptor walk_target(dup(target_fd.get()));
  if (!walk_target) fail_errno(errno, ItemKind::kFolder);
  auto failure = CopyWalk(target_fd.get(), overwrite)
                     .run(FolderPair{std::move(source_fd), std::move(walk_target), fresh});
  if (syncfs(target_fd.get()) != 0 && !failure) fail_errno(errno, ItemKind::kFolder);
  if (failure) fail(*failure);
}

}  // namespace ostrel::scripting
