// SPDX-License-Identifier: MIT

#include "report/Language.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QString>

#include "platform/Platform.h"

namespace calvaro::report {

// Turns the name of a messages locale into one of two languages and keeps the matching translators
// installed for as long as a Catalogues object lives. Whatever is not recognised as Italian ends
// as English: "it_CH" passes, while "ita" fails on its third letter.
Language LanguageOf(std::string_view messagesLanguage) {
  if (!messagesLanguage.starts_with("it")) return Language::kEnglish;
  const std::string_view rest = messagesLanguage.substr(2);
  return rest.empty() || rest.front() == '_' || rest.front() == '.' ||
                 rest.front() == '@'
             ? Language::kItalian
             : Language::kEnglish;
}

Language ChosenLanguage() { return LanguageOf(platform::MessagesLanguage()); }

Catalogues::Catalogues(Language language) {
  if (language == Language::kEnglish) {
    // Built in, so the installed program and the one in the build tree find
    // it alike.
    if (own_.load(QStringLiteral(":/calvaro/i18n/calvaro_en.qm"))) {
      QCoreApplication::installTranslator(&own_);
    }
    return;
  }
  if (toolkit_.load(QStringLiteral("qtbase_it"),
                    QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QCoreApplication::installTranslator(&toolkit_);
  }
}

// Only one of the two can have been installed, and neither if loading failed. removeTranslator
// just returns false for the other, so the branch taken need not be remembered.
Catalogues::~Catalogues() {
  QCoreApplication::removeTranslator(&own_);
  QCoreApplication::removeTranslator(&toolkit_);
}

}  // namespace calvaro::report
