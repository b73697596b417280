// SPDX-License-Identifier: MIT

#include "report/DisplayText.h"

#include <QByteArray>
#include <QFile>
#include <cerrno>

namespace calvaro::report {

QString FromName(std::string_view bytes) {
  return QFile::decodeName(
      QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

std::string ToName(const QString& path) {
  return QFile::encodeName(path).toStdString();
}

QString Visible(const QString& text) {
  QString shown = text;
  for (QChar& c : shown) {
    const char16_t u = c.unicode();
    if (u < 0x20) {
      c = QChar(static_cast<char16_t>(0x2400 + u));
    } else if (u == 0x7f) {
      c = QChar(char16_t{0x2421});
    }
  }
  return shown;
}

// Written out here rather than taken from strerror, whose language follows
// the C library's locale and its installed messages.
QString ErrorReason(int errnoValue) {
  switch (errnoValue) {
    case EACCES:
    case EPERM:
      return QStringLiteral("Permesso negato");
    case ENOENT:
      return QStringLiteral("File o cartella inesistente");
    case ENOTDIR:
      return QStringLiteral("Un elemento del percorso non è una cartella");
    case EISDIR:
      return QStringLiteral("È una cartella");
    case EINVAL:
      // The platform's answer for a FIFO, socket or device it will not open.
      return QStringLiteral("Non è un file regolare");
    case EIO:
      return QStringLiteral("Errore di lettura del disco");
    case ELOOP:
      return QStringLiteral("Troppi collegamenti simbolici");
    case ENAMETOOLONG:
      return QStringLiteral("Nome troppo lungo");
    case EMFILE:
    case ENFILE:
      return QStringLiteral("Troppi file aperti");
    case ENOMEM:
      return QStringLiteral("Memoria insufficiente");
    case ENXIO:
    case ENODEV:
      return QStringLiteral("Dispositivo non disponibile");
    case ETXTBSY:
      return QStringLiteral("File in uso");
    case EAGAIN:
      return QStringLiteral("Risorsa temporaneamente non disponibile");
    case ESTALE:
      return QStringLiteral("File non più valido sul file system di rete");
    case EOVERFLOW:
      return QStringLiteral("Valore troppo grande");
    case EBADF:
      // A standard stream the caller closed.
      return QStringLiteral("Descrittore di file non valido");
    case ENOSPC:
      return QStringLiteral("Spazio esaurito sul dispositivo");
    case EDQUOT:
      return QStringLiteral("Quota del disco superata");
    case EFBIG:
      return QStringLiteral("File troppo grande");
    case EPIPE:
      return QStringLiteral("Pipe interrotta");
    default:
      return QStringLiteral("Errore di sistema %1").arg(errnoValue);
  }
}

}  // namespace calvaro::report
