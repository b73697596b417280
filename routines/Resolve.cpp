// Resolution of module names to files in the file's own folder or a system
// folder.
#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "routines/Calvaro.h"

namespace calvaro {
namespace {

std::string Folded(std::string_view text) {
  std::string folded(text);
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return folded;
}

// The entries of one folder by folded name, read on first need. A folder
// text may end in a part that is not a folder of this platform (the tail
// after its last native separator, "C:\Windows\System\" whole): entries are
// then names of the listed folder that begin with that tail.
class FolderIndex {
 public:
  explicit FolderIndex(std::string folder) : folder_(std::move(folder)) {}

  const std::string& folder() const { return folder_; }
  bool read() const { return read_; }

  // The names, as on disk, that equal name ignoring ASCII case, in byte
  // order.
  const std::vector<std::string>* Find(std::string_view name) {
    if (!read_) Read();
    auto found = names_.find(Folded(name));
    return found == names_.end() ? nullptr : &found->second;
  }

 private:
  void Read() {
    std::size_t cut = folder_.rfind(kNativeSeparator);
    cut = cut == std::string::npos ? 0 : cut + 1;
    const std::string_view tail = std::string_view(folder_).substr(cut);
    // "*.*" lists every entry; the full mask saves a query per entry, which
    // FileExists makes for the few that matter.
    platform::Listing listing(folder_.substr(0, cut) + "*.*",
                              platform::kListingTypeBits);
    platform::Listing::Entry entry;
    while (listing.Next(entry)) {
      std::string_view name = entry.name;
      if (!name.starts_with(tail)) continue;
      name.remove_prefix(tail.size());
      names_[Folded(name)].emplace_back(name);
    }
    for (auto& [folded, names] : names_) std::sort(names.begin(), names.end());
    read_ = true;
  }

  std::string folder_;
  bool read_ = false;
  std::map<std::string, std::vector<std::string>> names_;
};

// The name of a file in the folder that matches entry ignoring case: entry
// itself when it exists as written, else the first other match in byte
// order that exists. The folder is listed only when entry is not there as
// written; from then on the listing answers for plain names it lacks.
std::optional<std::string> FindModule(FolderIndex& index,
                                      const std::string& entry) {
  bool plain = entry.find(kNativeSeparator) == std::string::npos &&
               !platform::HasWildcards(entry);
  bool listedAbsent = plain && index.read() && index.Find(entry) == nullptr;
  if (!listedAbsent && FileExists(index.folder() + entry, true)) return entry;
  if (const std::vector<std::string>* names = index.Find(entry)) {
    for (const std::string& name : *names) {
      if (name != entry && FileExists(index.folder() + name, true)) {
        return name;
      }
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
    bool found = false;
    for (FolderIndex& folder : folders) {
      if (std::optional<std::string> name = FindModule(folder, entry)) {
        SetListItem(list, k, folder.folder() + *name);
        found = true;
        break;
      }
    }
    if (!found) allFound = false;
  }
  return allFound;
}

}  // namespace calvaro
