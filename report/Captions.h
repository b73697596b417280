// SPDX-License-Identifier: MIT

// The form's fixed captions; the copied report names boxes and modules by
// theirs.
#ifndef CALVARO_REPORT_CAPTIONS_H_
#define CALVARO_REPORT_CAPTIONS_H_

namespace calvaro::report {

inline constexpr char kAttributesCaption[] =
    "Qui a destra compaiono gli attributi del file selezionato:";
inline constexpr char kDependenciesCaption[] = "Dipendenze da altri files:";
inline constexpr char kVersionCaption[] = "Informazioni sulla versione:";
// attributes(0) to (7), in the attribute indexes of HasAttribute.
inline constexpr const char* kAttributeCaptions[8] = {
    "Sola Lettura", "Nascosto", "di Sistema", "Cartella",
    "Archivio",     "Normale",  "Temporaneo", "Compresso"};

}  // namespace calvaro::report

#endif  // CALVARO_REPORT_CAPTIONS_H_
