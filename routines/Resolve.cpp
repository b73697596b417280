// Resolution of module names to files in the file's own folder or a system
// folder.
#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

#include "routines/Calvaro.h"
#include "routines/ModuleCollector.h"

namespace calvaro {
namespace {

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  const auto fold = [](char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(),
                    [&](char x, char y) { return fold(x) == fold(y); });
}

// A hash of a name that names equal ignoring ASCII case share.
std::uint64_t FoldedHash(std::string_view name) {
  return detail::FoldedNameSet::Hash(name);
}

// One folder searched for modules. A folder text may end in a part that is
// not a folder of this platform (the tail after its last native separator):
// its entries are then the names of the listed folder that begin with that
// tail. A text without any native separator but the empty one (the current
// folder) names no folder here at all.
class FolderIndex {
 public:
  explicit FolderIndex(std::string folder) : folder_(std::move(folder)) {
    std::size_t cut = folder_.rfind(kNativeSeparator);
    cut = cut == std::string::npos ? 0 : cut + 1;
    listed_ = folder_.substr(0, cut);
    tail_ = folder_.substr(cut);
    nowhere_ = !folder_.empty() && cut == 0;
  }

  const std::string& folder() const { return folder_; }
  bool nowhere() const { return nowhere_; }
  bool read() const { return read_; }

  // Whether folder + name exists. An error of that one path (a name too
  // long, a part that cannot be searched) means the name cannot be there;
  // an error of the folder itself reaches the caller.
  bool Holds(const std::string& name) {
    try {
      return FileExists(folder_ + name, true);
    } catch (const std::system_error&) {
      if (!checked_) {
        failing_ = FolderFails();
        checked_ = true;
      }
      if (failing_) throw;
      return false;
    }
  }

  // Lists the folder once, keeping only the entries whose folded hash is in
  // wanted (sorted): what is kept grows with the names asked for, not with
  // the folder.
  void Read(const std::vector<std::uint64_t>& wanted) {
    // "*.*" lists every entry; the full mask saves a query per entry, which
    // Holds makes for the few that matter.
    platform::Listing listing(listed_ + "*.*", platform::kListingTypeBits);
    platform::Listing::Entry entry;
    for (std::int64_t seen = 1; listing.Next(entry); ++seen) {
      if (seen % kWalkPumpInterval == 0) platform::RunEventPump();
      std::string_view name = entry.name;
      if (!name.starts_with(tail_)) continue;
      name.remove_prefix(tail_.size());
      const std::uint64_t hash = FoldedHash(name);
      if (std::binary_search(wanted.begin(), wanted.end(), hash)) {
        names_[hash].emplace_back(name);
      }
    }
    for (auto& [hash, names] : names_) std::sort(names.begin(), names.end());
    read_ = true;
  }

  // The names, as on disk, that equal name ignoring ASCII case, in byte
  // order; only names that were wanted when the folder was read.
  std::vector<std::string_view> Find(std::string_view name) const {
    std::vector<std::string_view> matches;
    auto found = names_.find(FoldedHash(name));
    if (found != names_.end()) {
      for (const std::string& listed : found->second) {
        if (EqualsIgnoringCase(listed, name)) matches.push_back(listed);
      }
    }
    return matches;
  }

 private:
  // Whether the folder itself cannot be searched: what every name's test
  // needs of it. A folder that does not exist holds nothing, which is no
  // failure.
  bool FolderFails() const {
    try {
      platform::QueryLength(listed_ + ".");
      return false;
    } catch (const std::system_error& error) {
      return error.code() != std::errc::no_such_file_or_directory &&
             error.code() != std::errc::not_a_directory;
    }
  }

  std::string folder_;
  std::string listed_;  // the folder a listing reads
  std::string tail_;
  bool nowhere_ = false;
  bool read_ = false;
  bool checked_ = false;
  bool failing_ = false;
  // Kept entries by folded hash; names sharing a hash share a vector.
  std::unordered_map<std::uint64_t, std::vector<std::string>> names_;
};

// The name of a file in the folder that matches entry ignoring case: entry
// itself when it exists as written, else the first other match in byte
// order that exists. The folder is listed only when entry is not there as
// written; from then on the listing answers for plain names it lacks.
// wanted gives the folded hashes of the names still to resolve.
template <class Wanted>
std::optional<std::string> FindModule(FolderIndex& index,
                                      const std::string& entry,
                                      Wanted&& wanted) {
  if (index.nowhere()) return std::nullopt;
  // No separator and no wildcard ('*', '?'), in one pass over the name.
  const bool plain = std::none_of(entry.begin(), entry.end(), [](char c) {
    return c == kNativeSeparator || c == '*' || c == '?';
  });
  bool listedAbsent = plain && index.read() && index.Find(entry).empty();
  if (!listedAbsent && index.Holds(entry)) return entry;
  if (!index.read()) index.Read(wanted());
  for (std::string_view name : index.Find(entry)) {
    if (name != entry && index.Holds(std::string(name))) {
      return std::string(name);
    }
  }
  return std::nullopt;
}

}  // namespace

bool ResolveDependencies(std::string_view fileFolder,
                         std::string_view systemFolder, NameList& list,
                         ListIndex firstIndex) {
  // The file's own folder first, then the system folder.
  std::array<FolderIndex, 2> folders = {
      FolderIndex(WithSeparator(std::string(fileFolder))),
      FolderIndex(WithSeparator(std::string(systemFolder)))};
  bool allFound = true;
  for (ListIndex k = firstIndex; k <= UpperBound(list); ++k) {
    const std::string entry(ListItem(list, k));
    // The names from this one on, for a folder listed now.
    auto wanted = [&list, k] {
      std::vector<std::uint64_t> hashes;
      for (ListIndex i = k; i <= UpperBound(list); ++i) {
        hashes.push_back(FoldedHash(ListItem(list, i)));
      }
      std::sort(hashes.begin(), hashes.end());
      return hashes;
    };
    bool found = false;
    for (FolderIndex& folder : folders) {
      if (std::optional<std::string> name = FindModule(folder, entry, wanted)) {
        SetListItem(list, k, folder.folder() + *name);
        found = true;
        break;
      }
    }
    if (!found) allFound = false;
    platform::RunEventPump();
  }
  return allFound;
}

}  // namespace calvaro
