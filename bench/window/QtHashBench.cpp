// SPDX-License-Identifier: MIT

// Qt's own SHA-256 of a file, to time beside the unit's and sha256sum's.
//
//   calvaro_qt_hash_bench FILE
//
// Reads FILE in blocks of the unit's kDigestBlock into QCryptographicHash and
// prints the digest as sha256sum does. bench/hash runs it.
#include <QCryptographicHash>
#include <QFile>
#include <QString>
#include <cstdio>
#include <memory>

#include "routines/Calvaro.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: calvaro_qt_hash_bench FILE\n");
    return 2;
  }
  QFile file(QString::fromLocal8Bit(argv[1]));
  if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
    std::fprintf(stderr, "cannot open %s\n", argv[1]);
    return 1;
  }
  QCryptographicHash hash(QCryptographicHash::Sha256);
  const auto block =
      std::make_unique_for_overwrite<char[]>(calvaro::kDigestBlock);
  for (;;) {
    const qint64 got =
        file.read(block.get(), static_cast<qint64>(calvaro::kDigestBlock));
    if (got < 0) {
      std::fprintf(stderr, "cannot read %s\n", argv[1]);
      return 1;
    }
    if (got == 0) break;
    hash.addData(QByteArrayView(block.get(), got));
  }
  std::printf("%s  %s\n", hash.result().toHex().constData(), argv[1]);
  return 0;
}
