// SPDX-License-Identifier: MIT

// Resolution of generated lists in generated folders, against the plain
// transcription of its rules: each input is a recipe of files, folders and
// list entries (case variants, hidden names, names too long to exist, names
// with separators and wildcards) and of the two folder texts; any difference
// in the answer, the list or the error aborts.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/Syscalls.h"
#include "routines/Calvaro.h"
#include "tests/ReferenceScanners.h"

namespace {

namespace fs = std::filesystem;

class Recipe {
 public:
  explicit Recipe(std::string_view bytes) : bytes_(bytes) {}
  bool done() const { return at_ >= bytes_.size(); }
  unsigned Next() {
    return at_ < bytes_.size() ? static_cast<unsigned char>(bytes_[at_++]) : 0;
  }
  // A name of 1 to 32 characters, or ten times that (too long for a file).
  std::string Name(std::string_view alphabet) {
    const unsigned length = Next();
    std::string name;
    for (unsigned i = 0; i <= length % 32; ++i) {
      name += alphabet[Next() % alphabet.size()];
    }
    if (length >= 0xF0) {
      const std::string once = name;
      for (int i = 0; i < 9; ++i) name += once;
    }
    return name;
  }

 private:
  std::string_view bytes_;
  std::size_t at_ = 0;
};

// A fresh folder for the process, emptied for every input.
const std::string& Root() {
  static const std::string root = [] {
    std::string pattern =
        (fs::temp_directory_path() / "calvaro-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    // Windows' system folder text stands here for no tree at all, as in
    // the rules: no prefix of the user's may lend it folders.
    setenv("HOME", pattern.c_str(), 1);
    unsetenv("WINEPREFIX");
    return pattern + "/";
  }();
  return root;
}

void Make(const std::string& path, bool folder) {
  std::error_code error;
  if (folder) {
    fs::create_directory(path, error);
  } else {
    std::ofstream(path) << "x";
  }
}

// Folders that report 1 MiB, as a wide one does, whatever they hold: enough
// that resolution looks up the other cases of short names one by one rather
// than listing the folder.
int WideFolderFstat(int fd, struct stat* st) {
  const int rc = ::fstat(fd, st);
  if (rc == 0 && S_ISDIR(st->st_mode)) st->st_size = 1 << 20;
  return rc;
}

// The answer of a run, or its error.
struct Outcome {
  bool all = false;
  int error = 0;
  calvaro::NameList list;
};

template <class Resolve>
Outcome Run(Resolve resolve, const calvaro::NameList& list,
            const std::string& own, const std::string& system,
            calvaro::ListIndex first) {
  Outcome outcome{false, 0, list};
  try {
    outcome.all = resolve(own, system, outcome.list, first);
  } catch (const std::system_error& error) {
    outcome.error = error.code().value();
  }
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string& root = Root();
  for (const auto& entry : fs::directory_iterator(root)) {
    fs::remove_all(entry.path());
  }
  Make(root + "own", true);
  Make(root + "sys", true);
  Make(root + "file", false);

  Recipe recipe(std::string_view(reinterpret_cast<const char*>(data), size));
  const unsigned shape = recipe.Next();
  const std::string ownTexts[] = {root + "own/", root + "own", root + "gone/"};
  const std::string systemTexts[] = {root + "sys/", "C:\\Windows\\System\\",
                                     root + "sys\\", root + "gone",
                                     root + "file"};
  const std::string own = ownTexts[shape % 3];
  const std::string system = systemTexts[(shape / 3) % 5];
  // Where files for the system folder go: inside it, or named with the tail
  // of a text that ends in another platform's separator.
  const std::string systemFiles =
      (shape / 3) % 5 == 2 ? root + "sys\\" : root + "sys/";

  constexpr std::string_view kFileChars = "aAbBdDlL.-_";
  constexpr std::string_view kEntryChars = "aAbBdDlL.-_/*?\\";
  calvaro::NameList list;
  std::string last = "a";
  while (!recipe.done()) {
    switch (recipe.Next() % 6) {
      case 0:
        last = recipe.Name(kFileChars);
        Make(root + "own/" + last, false);
        break;
      case 1:
        last = recipe.Name(kFileChars);
        Make(systemFiles + last, false);
        break;
      case 2:
        last = recipe.Name(kFileChars);
        Make(root + "own/" + last, true);
        break;
      case 3:
        AddToList(list, recipe.Name(kEntryChars), false);
        break;
      case 4: {  // the last name made, in another case
        std::string variant = last;
        unsigned flips = recipe.Next();
        for (std::size_t i = 0; i < variant.size(); ++i) {
          if ((flips >> (i % 8)) & 1) {
            char& c = variant[i];
            if (c >= 'a' && c <= 'z')
              c = static_cast<char>(c - 'a' + 'A');
            else if (c >= 'A' && c <= 'Z')
              c = static_cast<char>(c - 'A' + 'a');
          }
        }
        AddToList(list, variant, false);
        break;
      }
      default:
        last = "." + recipe.Name(kFileChars);
        Make((recipe.Next() % 2 ? root + "own/" : systemFiles) + last, false);
        break;
    }
  }
  const calvaro::ListIndex first = shape % 2 == 0 ? 1 : 2;
  if ((shape / 15) % 2 == 1) calvaro::platform::Sys().fstat = &WideFolderFstat;
  const Outcome fast =
      Run(calvaro::ResolveDependencies, list, own, system, first);
  calvaro::platform::ResetSyscalls();
  const Outcome plain =
      Run(calvaro::reference::ResolveDependencies, list, own, system, first);
  if (fast.error != plain.error) std::abort();
  if (fast.error == 0 && fast.all != plain.all) std::abort();
  if (UpperBound(fast.list) != UpperBound(plain.list)) std::abort();
  for (calvaro::ListIndex k = 0; k <= UpperBound(fast.list); ++k) {
    if (ListItem(fast.list, k) != ListItem(plain.list, k)) std::abort();
  }
  return 0;
}
