// SPDX-License-Identifier: MIT

// The form's fixed captions; the copied report names boxes and modules by
// theirs.
#ifndef CALVARO_REPORT_CAPTIONS_H_
#define CALVARO_REPORT_CAPTIONS_H_

#include <QtGlobal>

namespace calvaro::report {

inline constexpr char kAttributesCaption[] = QT_TRANSLATE_NOOP(
    "Calvaro", "Qui a destra compaiono gli attributi del file selezionato:");
inline constexpr char kDependenciesCaption[] =
    QT_TRANSLATE_NOOP("Calvaro", "Dipendenze da altri files:");
inline constexpr char kVersionCaption[] =
    QT_TRANSLATE_NOOP("Calvaro", "Informazioni sulla versione:");
// attributes(0) to (7), in the attribute indexes of HasAttribute.
inline constexpr const char* kAttributeCaptions[8] = {
    QT_TRANSLATE_NOOP("Calvaro", "Sola Lettura"),
    QT_TRANSLATE_NOOP("Calvaro", "Nascosto"),
    QT_TRANSLATE_NOOP("Calvaro", "di Sistema"),
    QT_TRANSLATE_NOOP("Calvaro", "Cartella"),
    QT_TRANSLATE_NOOP("Calvaro", "Archivio"),
    QT_TRANSLATE_NOOP("Calvaro", "Normale"),
    QT_TRANSLATE_NOOP("Calvaro", "Temporaneo"),
    QT_TRANSLATE_NOOP("Calvaro", "Compresso")};

}  // namespace calvaro::report

#endif  // CALVARO_REPORT_CAPTIONS_H_
