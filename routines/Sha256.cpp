// SPDX-License-Identifier: MIT

// The file digest, by libcrypto: it uses the processor's SHA instructions
// where there are any, which makes it three to four times as fast as
// coreutils' sha256sum here (bench/README.md).
#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "platform/Platform.h"
#include "routines/Calvaro.h"

namespace calvaro {
namespace {

struct ContextFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

// libcrypto fails only without memory or when its configuration leaves it no
// SHA-256 to give; the caller sees that as one more system error.
[[noreturn]] void DigestFailed(const std::string& path) {
  throw std::system_error(ENOTSUP, std::generic_category(),
                          "cannot compute the SHA-256 of: " + path);
}

}  // namespace

std::optional<std::string> FileSha256(const std::string& path) {
  const platform::BinaryFile file = platform::BinaryFile::Open(path);
  const platform::FileStamp before = file.Stamp();
  const std::int64_t length = before.size;
  const std::unique_ptr<EVP_MD_CTX, ContextFree> context(EVP_MD_CTX_new());
  if (!context ||
      EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
    DigestFailed(path);
  }
  const auto block = std::make_unique_for_overwrite<char[]>(kDigestBlock);
  platform::Progress progress;
  progress.bytesTotal = length;
  for (;;) {
    const std::size_t got =
        file.ReadAt(progress.bytesRead, block.get(), kDigestBlock);
    if (got == 0) break;
    if (EVP_DigestUpdate(context.get(), block.get(), got) != 1) {
      DigestFailed(path);
    }
    progress.bytesRead += static_cast<std::int64_t>(got);
    // A file that grew is read past the length it had: never above 100 %.
    progress.bytesTotal = std::max(progress.bytesTotal, progress.bytesRead);
    platform::SetProgress(progress);
    platform::RunEventPump();
    // ReadAt stops short only at the end, so that read spares another.
    if (got < kDigestBlock) break;
  }
  if (file.Stamp() != before) return std::nullopt;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_DigestFinal_ex(context.get(), digest, &size) != 1) {
    DigestFailed(path);
  }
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
