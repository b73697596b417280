// SPDX-License-Identifier: MIT

// The digest of the file shown, on request: one more read of the file, run
// as a command so that it has the bar, Esc and the refusals of the others.
#include <QCoreApplication>
#include <QString>
#include <memory>
#include <system_error>

#include "records/Records.h"
#include "report/Presentation.h"
#include "routines/Calvaro.h"
#include "window/FCalvaro.h"

namespace calvaro::window {
namespace {

const char kHashChanged[] = QT_TRANSLATE_NOOP(
    "Calvaro", "File modificato durante la lettura: SHA-256 non calcolato");

}  // namespace

bool FCalvaro::CanHash() const {
  return shownFile_ != nullptr && shownFile_->status &&
         !shownFile_->status->isFolder;
}

void FCalvaro::HashShown() {
  if (running_) {
    SayBusy();
    return;
  }
  if (!CanHash()) return;
  // The record stays the one shown even if the hash is stopped.
  const std::shared_ptr<records::FileRecord> record = shownFile_;
  record->sha256.reset();
  record->hashError.clear();
  Run(Command::kHash, [&] {
    try {
      record->sha256 = FileSha256(record->path);
    } catch (const std::system_error& error) {
      record->hashError = error.code();
      throw;
    }
    // No digest of bytes that were no one state of the file.
    hashOutcome_ =
        record->sha256
            ? QCoreApplication::translate("Calvaro", report::kSha256Prefix) +
                  QString::fromStdString(*record->sha256)
            : QCoreApplication::translate("Calvaro", kHashChanged);
  });
}

}  // namespace calvaro::window
