// SPDX-License-Identifier: MIT

#include "report/DisplayText.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <cerrno>

namespace calvaro::report {

// Turns file-system bytes into text for display and back into bytes, and errno values into Italian
// messages. FromName and ToName run Qt's local file name coding in opposite directions, so a path
// can go from the file system to the window and return. Visible is a step for showing only: ToName
// does not turn its control pictures back, so a path meant for the file system must be kept apart
// from its visible form. The functions share no state.
QString FromName(std::string_view bytes) {
  return QFile::decodeName(
      QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

std::string ToName(const QString& path) {
  return QFile::encodeName(path).toStdString();
}

QString Visible(const QString& text) {
  QString shown = text;
  // Each replacement puts one UTF-16 unit in place of one, so the length stays the same and the
  // loop can write in place. Surrogate halves lie far above 0x7f and pass unchanged.
  for (QChar& c : shown) {
    const char16_t u = c.unicode();
    if (u < 0x20) {
      // A carriage return, 0x0d, becomes 0x2400 + 0x0d = U+240D, and a NUL becomes U+2400.
      c = QChar(static_cast<char16_t>(0x2400 + u));
    } else if (u == 0x7f) {
      // DEL needs its own case: the sum above would give U+247F, which is not its picture.
      c = QChar(char16_t{0x2421});
    }
  }
  return shown;
}

// Written out here rather than taken from strerror, whose language follows
// the C library's locale and its installed messages.
QString ErrorReason(int errnoValue) {
  // Some errno names share one number on Linux, such as EAGAIN and EWOULDBLOCK; a case for both
  // would not compile.
  switch (errnoValue) {
    case EACCES:
    case EPERM:
      return QCoreApplication::translate("Calvaro", "Permesso negato");
    case ENOENT:
      return QCoreApplication::translate("Calvaro",
                                         "File o cartella inesistente");
    case ENOTDIR:
      return QCoreApplication::translate(
          "Calvaro", "Un elemento del percorso non è una cartella");
    case EISDIR:
      return QCoreApplication::translate("Calvaro", "È una cartella");
    case EINVAL:
      // The platform's answer for a FIFO, socket or device it will not open.
      return QCoreApplication::translate("Calvaro", "Non è un file regolare");
    case EIO:
      return QCoreApplication::translate("Calvaro",
                                         "Errore di lettura del disco");
    case ELOOP:
      return QCoreApplication::translate("Calvaro",
                                         "Troppi collegamenti simbolici");
    case ENAMETOOLONG:
      return QCoreApplication::translate("Calvaro", "Nome troppo lungo");
    case EMFILE:
    case ENFILE:
      return QCoreApplication::translate("Calvaro", "Troppi file aperti");
    case ENOMEM:
      return QCoreApplication::translate("Calvaro", "Memoria insufficiente");
    case ENXIO:
    case ENODEV:
      return QCoreApplication::translate("Calvaro",
                                         "Dispositivo non disponibile");
    case ETXTBSY:
      return QCoreApplication::translate("Calvaro", "File in uso");
    case EAGAIN:
      return QCoreApplication::translate(
          "Calvaro", "Risorsa temporaneamente non disponibile");
    case ESTALE:
      return QCoreApplication::translate(
          "Calvaro", "File non più valido sul file system di rete");
    case EOVERFLOW:
      return QCoreApplication::translate("Calvaro", "Valore troppo grande");
    case EBADF:
      // A standard stream the caller closed.
      return QCoreApplication::translate("Calvaro",
                                         "Descrittore di file non valido");
    case ENOSPC:
      return QCoreApplication::translate("Calvaro",
                                         "Spazio esaurito sul dispositivo");
    case EDQUOT:
      return QCoreApplication::translate("Calvaro", "Quota del disco superata");
    case EFBIG:
      return QCoreApplication::translate("Calvaro", "File troppo grande");
    case EPIPE:
      return QCoreApplication::translate("Calvaro", "Pipe interrotta");
    default:
      // The number is filled in after the lookup, so a translation may place %1 where it likes. An
      // errno with no case above, 0 included, ends here.
      return QCoreApplication::translate("Calvaro", "Errore di sistema %1")
          .arg(errnoValue);
  }
}

}  // namespace calvaro::report
