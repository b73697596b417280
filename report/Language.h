// SPDX-License-Identifier: MIT

// The language of the texts, and the catalogues that give it. The Italian
// texts are the code's own; an English catalogue built into the program
// translates every one. Each text passes through QCoreApplication::translate
// in the context "Calvaro" (a table of texts marks its entries with
// QT_TRANSLATE_NOOP), so it reads the catalogues of the application object
// that lives at the time.
#ifndef CALVARO_REPORT_LANGUAGE_H_
#define CALVARO_REPORT_LANGUAGE_H_

#include <QTranslator>
#include <string_view>

namespace calvaro::report {

enum class Language { kItalian, kEnglish };

// Italian for "it", alone or followed by "_", "." or "@"
// ("it_IT.UTF-8", "it_CH", "it@euro"); English for anything else, C and
// POSIX included.
Language LanguageOf(std::string_view messagesLanguage);
// The user's: platform::MessagesLanguage, LANGUAGE first.
Language ChosenLanguage();

// While it lives, the application object's texts are in language: under
// English the program's English catalogue; under Italian the program's own
// texts and Qt's Italian catalogue for the toolkit's dialogs, which speak
// English without it, so that one window never mixes the two. Numbers and
// dates keep the locale's formats either way. Made after the application
// object and gone before it.
class Catalogues {
 public:
  explicit Catalogues(Language language = ChosenLanguage());
  ~Catalogues();
  Catalogues(const Catalogues&) = delete;
  Catalogues& operator=(const Catalogues&) = delete;

 private:
  QTranslator own_;
  QTranslator toolkit_;
};

}  // namespace calvaro::report

#endif  // CALVARO_REPORT_LANGUAGE_H_
