// SPDX-License-Identifier: MIT

// The file digest, by libgcrypt: it uses the processor's SHA instructions
// where there are any, which makes it three to four times as fast as
// coreutils' sha256sum here (bench/README.md), as fast as OpenSSL's
// libcrypto, which costs a process about 1.2 MB more of its own pages.
#include <gcrypt.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <type_traits>

#include "platform/Platform.h"
#include "routines/Calvaro.h"

namespace calvaro {
namespace {

struct HashClose {
  void operator()(gcry_md_hd_t hash) const { gcry_md_close(hash); }
};
using Hash = std::unique_ptr<std::remove_pointer_t<gcry_md_hd_t>, HashClose>;

// libgcrypt fails only without memory, when the library found at run time is
// older than the one built against, or when its configuration leaves it no
// SHA-256 to give; the caller sees that as one more system error.
[[noreturn]] void DigestFailed(const std::string& path) {
  throw std::system_error(ENOTSUP, std::generic_category(),
                          "cannot compute the SHA-256 of: " + path);
}

// libgcrypt must be initialised once a process before its first use. Only
// digests are made, so no secure memory is wanted (it would lock pages and,
// without the right to, warn). Another library of the process (the window's
// libsystemd) may have finished that already: then it is left as it is.
bool LibraryReady() {
  static std::once_flag once;
  static bool ready = false;
  std::call_once(once, [] {
    if (gcry_control(GCRYCTL_INITIALIZATION_FINISHED_P)) {
      ready = true;
      return;
    }
    if (gcry_check_version(GCRYPT_VERSION) == nullptr) return;
    gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    ready = true;
  });
  return ready;
}

}  // namespace

std::optional<std::string> FileSha256(const std::string& path) {
  const platform::BinaryFile file = platform::BinaryFile::Open(path);
  const platform::FileStamp before = file.Stamp();
  const std::int64_t length = before.size;
  gcry_md_hd_t opened = nullptr;
  if (!LibraryReady() || gcry_md_open(&opened, GCRY_MD_SHA256, 0) != 0) {
    DigestFailed(path);
  }
  const Hash hash(opened);
  const auto block = std::make_unique_for_overwrite<char[]>(kDigestBlock);
  platform::Progress progress;
  progress.bytesTotal = length;
  for (;;) {
    const std::size_t got =
        file.ReadAt(progress.bytesRead, block.get(), kDigestBlock);
    if (got == 0) break;
    gcry_md_write(hash.get(), block.get(), got);
    progress.bytesRead += static_cast<std::int64_t>(got);
    // A file that grew is read past the length it had: never above 100 %.
    progress.bytesTotal = std::max(progress.bytesTotal, progress.bytesRead);
    platform::SetProgress(progress);
    platform::RunEventPump();
    // ReadAt stops short only at the end, so that read spares another.
    if (got < kDigestBlock) break;
  }
  if (file.Stamp() != before) return std::nullopt;
  const unsigned char* digest = gcry_md_read(hash.get(), GCRY_MD_SHA256);
  if (digest == nullptr) DigestFailed(path);
  const unsigned int size = gcry_md_get_algo_dlen(GCRY_MD_SHA256);
  static constexpr char kHexDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(2 * std::size_t{size});
  for (unsigned int i = 0; i < size; ++i) {
    text += kHexDigits[digest[i] >> 4];
    text += kHexDigits[digest[i] & 0x0F];
  }
  return text;
}

}  // namespace calvaro
