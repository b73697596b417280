// The folder size: a walk of a folder tree that adds up its files' sizes.
//
// The walk keeps its own stack of folders rather than recursing, so a tree
// thousands of levels deep costs a little heap, not the call stack. Each
// folder is listed to its end, its files counted and its sub-folder names
// collected, before any sub-folder is entered; sub-folders follow depth first
// in listing order.
//
// Folders are reached by descriptor, relative to their parent, since the path
// of a deep folder can be longer than the system accepts. Only the folders
// nearest the one being listed stay open (and the top one); an ancestor that
// was let go is opened again from the top when its next sub-folder is due.
#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/Platform.h"
#include "routines/Calvaro.h"

namespace calvaro {
namespace {

// Folders held open besides the top one: enough that a tree of ordinary depth
// never opens a folder twice, few enough to stay far below descriptor limits.
constexpr std::size_t kHeldFolders = 16;

// Everything: hidden, system, volume-label and folder entries alike.
constexpr std::uint32_t kListEverything = platform::kListingTypeBits;
static_assert(kListEverything == 30);

struct Level {
  Level(std::size_t end, platform::Folder open)
      : pathEnd(end), folder(std::move(open)) {}

  NameList subfolders;      // collected while this folder was listed
  ListIndex next = 1;       // the slot of the next sub-folder to enter
  std::size_t pathEnd = 0;  // this folder's text is path[0, pathEnd)
  std::optional<platform::Folder> folder;
};

class Walk {
 public:
  Walk(std::string top, bool includeSubfolders)
      : path_(std::move(top)), includeSubfolders_(includeSubfolders) {}

  std::int64_t Run() {
    // Errors of the top folder reach the caller: there is no total to give.
    platform::Folder top = platform::Folder::Open(path_);
    levels_.emplace_back(path_.size(), std::move(top));
    ListTop();
    while (!levels_.empty()) {
      Level& level = levels_.back();
      if (level.next > UpperBound(level.subfolders)) {
        Leave();
        continue;
      }
      std::string name(ListItem(level.subfolders, level.next++));
      const platform::Folder* parent = HeldParent();
      if (parent == nullptr) continue;
      std::optional<platform::Folder> child;
      try {
        child = parent->OpenSubfolder(name, path_ + name);
      } catch (const std::system_error&) {
        ++skipped_;  // gone since the listing, unreadable, or now a link
        Tick();
        continue;
      }
      Enter(name, std::move(*child));
      ListDeepest();
    }
    return total_;
  }

  std::int64_t skipped() const { return skipped_; }

 private:
  void ListTop() {
    platform::Listing listing(*levels_.back().folder, path_, kListEverything);
    platform::Listing::Entry entry;
    while (listing.Next(entry)) Count(listing, entry);
    Pump();
  }

  // A sub-folder that cannot be listed, or stops listing half-way, counts as
  // one skipped entry; whatever it yielded before still counts.
  void ListDeepest() {
    std::optional<platform::Listing> listing;
    try {
      listing.emplace(*levels_.back().folder, path_, kListEverything);
    } catch (const std::system_error&) {
      ++skipped_;
      Tick();
      return;
    }
    platform::Listing::Entry entry;
    for (;;) {
      try {
        if (!listing->Next(entry)) break;
      } catch (const std::system_error&) {
        ++skipped_;
        break;
      }
      Count(*listing, entry);
    }
    Pump();
  }

  void Count(const platform::Listing& listing,
             const platform::Listing::Entry& entry) {
    if (entry.name == "." || entry.name == "..") return;
    Tick();
    platform::EntryExtent extent;
    try {
      extent = listing.ExtentOf(entry);
    } catch (const std::system_error&) {
      ++skipped_;  // removed since the listing, or its target unreadable
      return;
    }
    // A link adds nothing, whatever it names: every file is counted once,
    // under its own name, and nothing outside the tree is.
    if (extent.isFolder) {
      if (includeSubfolders_) {
        AddToList(levels_.back().subfolders, entry.name, false);
      }
      return;
    }
    std::int64_t sum;
    if (__builtin_add_overflow(total_, extent.size, &sum)) {
      throw std::system_error(EOVERFLOW, std::generic_category(),
                              "folder total too large: " + path_);
    }
    total_ = sum;
  }

  // One more entry met, listed or not: a long run of them still lets the
  // pump run.
  void Tick() {
    if (++sincePump_ >= kWalkPumpInterval) Pump();
  }

  // Outside every handler: the pump's own exception must reach the caller
  // untouched.
  void Pump() {
    sincePump_ = 0;
    platform::RunEventPump();
  }

  void Enter(const std::string& name, platform::Folder folder) {
    path_ += name;
    path_ += kNativeSeparator;
    levels_.emplace_back(path_.size(), std::move(folder));
    // Let go of the shallowest folder held beyond the window.
    if (levels_.size() - 1 > kHeldFolders) {
      levels_[levels_.size() - 1 - kHeldFolders].folder.reset();
    }
  }

  void Leave() {
    levels_.pop_back();
    if (!levels_.empty()) path_.resize(levels_.back().pathEnd);
  }

  // The open folder of the deepest level, opened again from the nearest held
  // ancestor when it was let go. When that fails, the sub-folders still due
  // there cannot be reached: they count as skipped, and the level is left.
  const platform::Folder* HeldParent() {
    std::size_t deepest = levels_.size() - 1;
    if (levels_[deepest].folder) return &*levels_[deepest].folder;
    std::size_t held = deepest;
    while (!levels_[held].folder) --held;  // the top level is always held
    try {
      for (std::size_t k = held + 1; k <= deepest; ++k) {
        std::size_t start = levels_[k - 1].pathEnd;
        std::string name = path_.substr(start, levels_[k].pathEnd - 1 - start);
        levels_[k].folder = levels_[k - 1].folder->OpenSubfolder(
            name, std::string_view(path_).substr(0, levels_[k].pathEnd));
        if (k > kHeldFolders && k - kHeldFolders > held) {
          levels_[k - kHeldFolders].folder.reset();
        }
      }
    } catch (const std::system_error&) {
      Level& level = levels_[deepest];
      // The slot just taken and every one after it.
      skipped_ += UpperBound(level.subfolders) - level.next + 2;
      level.next = UpperBound(level.subfolders) + 1;
      return nullptr;
    }
    return &*levels_[deepest].folder;
  }

  std::string path_;  // the deepest level's folder text
  bool includeSubfolders_;
  std::vector<Level> levels_;
  std::int64_t total_ = 0;
  std::int64_t skipped_ = 0;
  std::int64_t sincePump_ = 0;
};

}  // namespace

std::int64_t GetFolderSize(std::string folder, bool includeSubfolders,
                           bool useFindData, std::int64_t* skipped) {
  // Both methods of the file facts read the same status of an entry here, so
  // the folder test and the size come from one query whichever is chosen.
  static_cast<void>(useFindData);
  Walk walk(WithSeparator(std::move(folder)), includeSubfolders);
  std::int64_t total = walk.Run();
  if (skipped != nullptr) *skipped = walk.skipped();
  return total;
}

std::int64_t GetFolderSize(const platform::Folder& folder,
                           std::string folderText, bool includeSubfolders,
                           bool useFindData, std::int64_t* skipped) {
  // TODO(walk): take the totals from the open folder itself.
  static_cast<void>(folder);
  return GetFolderSize(std::move(folderText), includeSubfolders, useFindData,
                       skipped);
}

}  // namespace calvaro
