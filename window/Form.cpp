// SPDX-License-Identifier: MIT

#include "window/Form.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFont>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <algorithm>
#include <string_view>

#include "report/Captions.h"
#include "window/AccessibleForm.h"
#include "window/InfoLine.h"
#include "window/NameListModel.h"
#include "window/ToolTips.h"

namespace calvaro::window {
namespace {

using Follow = Form::Follow;

struct FormRect {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
};

constexpr int Pixels(int twips) { return (2 * twips + 15) / 30; }

QRect ToPixels(FormRect rect) {
  return QRect(Pixels(rect.left), Pixels(rect.top), Pixels(rect.width),
               Pixels(rect.height));
}

// The form's 8415 x 7860 twips hold a Windows sizable frame (4
// pixels a side) and its 19-pixel caption; the client area is what is left.
constexpr int kClientWidth = Pixels(8415 - 2 * 60);
constexpr int kClientHeight = Pixels(7860 - 2 * 60 - 285);

struct FormLabel {
  const char* name;
  const char* caption;
  FormRect rect;
};

constexpr FormLabel kStaticLabels[] = {
    {"Label1",
     QT_TRANSLATE_NOOP("Calvaro",
                       "Scegli il file per il quale vuoi informazioni "
                       "cliccando sul bottone:"),
     {0, 0, 8055, 375}},
    {"Label3", report::kAttributesCaption, {0, 2040, 2535, 975}},
    {"Label4",
     QT_TRANSLATE_NOOP("Calvaro", "Informazioni solo per files EXE, DLL o OCX"),
     {0, 3120, 5295, 375}},
    {"Label5", report::kDependenciesCaption, {0, 3360, 5295, 375}},
    {"Label6", report::kVersionCaption, {0, 4920, 5295, 375}},
};

// Label2(0) to (15): captions at start and places.
constexpr FormLabel kInfoLineLabels[kInfoLines] = {
    {"Label2_0",
     QT_TRANSLATE_NOOP("Calvaro", "Percorso del file:"),
     {0, 360, 6615, 375}},
    {"Label2_1",
     QT_TRANSLATE_NOOP("Calvaro", "Nome del file:"),
     {0, 600, 6615, 375}},
    {"Label2_2",
     QT_TRANSLATE_NOOP("Calvaro", "Estensione del file:"),
     {0, 840, 6615, 375}},
    {"Label2_3",
     QT_TRANSLATE_NOOP("Calvaro", "Dimensione del file:"),
     {0, 1080, 6615, 375}},
    {"Label2_4",
     QT_TRANSLATE_NOOP("Calvaro", "Data di creazione:"),
     {0, 1320, 6615, 375}},
    {"Label2_5",
     QT_TRANSLATE_NOOP("Calvaro", "Data di ultima modifica:"),
     {0, 1560, 6615, 375}},
    {"Label2_6",
     QT_TRANSLATE_NOOP("Calvaro", "Data di ultimo accesso:"),
     {0, 1800, 6615, 375}},
    {"Label2_7",
     QT_TRANSLATE_NOOP("Calvaro", "Nome Prodotto:"),
     {0, 5280, 8000, 255}},
    {"Label2_8",
     QT_TRANSLATE_NOOP("Calvaro", "Descrizione:"),
     {0, 5520, 8000, 255}},
    {"Label2_9",
     QT_TRANSLATE_NOOP("Calvaro", "CopyRight"),
     {0, 5760, 8000, 255}},
    {"Label2_10",
     QT_TRANSLATE_NOOP("Calvaro", "Commenti:"),
     {0, 6000, 8000, 255}},
    {"Label2_11",
     QT_TRANSLATE_NOOP("Calvaro", "Nome file Interno"),
     {0, 6240, 8000, 255}},
    {"Label2_12",
     QT_TRANSLATE_NOOP("Calvaro", "Nome File Originale:"),
     {0, 6480, 8000, 255}},
    {"Label2_13",
     QT_TRANSLATE_NOOP("Calvaro", "Versione del File"),
     {0, 6720, 8000, 255}},
    {"Label2_14",
     QT_TRANSLATE_NOOP("Calvaro", "Versione del Prodotto"),
     {0, 6960, 8000, 255}},
    {"Label2_15",
     QT_TRANSLATE_NOOP("Calvaro", "Nome Società:"),
     {0, 7200, 8000, 255}},
};

// attributes(0) to (7): two columns of four, one row every kBoxPitch twips.
constexpr int kBoxPitch = 240;
constexpr FormRect AttributeRect(int index) {
  return {index < 4 ? 3120 : 4320, 2160 + kBoxPitch * (index % 4), 1215, 195};
}

constexpr FormRect kList1Rect{3000, 3480, 3735, 1425};
constexpr FormRect kCommand1Rect{6720, 0, 1575, 375};
constexpr FormRect kCommand2Rect{6720, 480, 1575, 375};
constexpr int kProgressWidth = 160;
constexpr int kStatusGap = 4;

// A caption of the form's, in the chosen language.
QString Text(const char* source) {
  return QCoreApplication::translate("Calvaro", source);
}

// An attribute box reports a fact: only the commands set it. No click, key
// (Space on a box Tab reached) or accessibility action turns it over.
class FactBox : public QCheckBox {
 public:
  using QCheckBox::QCheckBox;

 protected:
  void nextCheckState() override {}
};

QFont LabelFont() {
  QFont font;
  // The form's font where installed, else a sans-serif of the same widths.
  font.setFamilies(
      {QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif"),
       QStringLiteral("Arial"), QStringLiteral("Liberation Sans"),
       QStringLiteral("Nimbus Sans"), QStringLiteral("Helvetica")});
  font.setStyleHint(QFont::SansSerif);
  font.setPointSize(12);
  return font;
}

void SetUpLabel(QLabel* label, const FormLabel& form, const QFont& font,
                bool wrap) {
  label->setObjectName(QString::fromLatin1(form.name));
  label->setFont(font);
  // Names and version texts come from the file; never read them as markup.
  label->setTextFormat(Qt::PlainText);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  label->setWordWrap(wrap);
  // Transparent, as the form's labels are; overlapping neighbours show
  // through.
  label->setAutoFillBackground(false);
  QRect rect = ToPixels(form.rect);
  const int needed =
      wrap ? label->heightForWidth(rect.width()) : label->sizeHint().height();
  // A font taller than the form's would lose its descenders to the form's
  // height; the label grows downwards instead.
  rect.setHeight(std::max(rect.height(), needed));
  label->setGeometry(rect);
}

// Where the toolkit's default font needs more room than the form gives, the
// control grows (keeping the form's vertical centre, up to maxHeight) so its
// text is whole.
QRect Fit(FormRect form, QSize hint, bool keepTop, int maxHeight = 1 << 20) {
  QRect rect = ToPixels(form);
  rect.setWidth(std::max(rect.width(), hint.width()));
  const int grow =
      std::max(0, std::min(hint.height(), maxHeight) - rect.height());
  if (keepTop) {
    rect.setHeight(rect.height() + grow);
  } else {
    rect.adjust(0, -grow / 2, 0, grow - grow / 2);
  }
  return rect;
}

}  // namespace

Form BuildForm(FormPanel* window) {
  InstallAccessibleForm();
  Form form;
  auto place = [&form](QWidget* control, Follow follow) {
    form.places.push_back({control, control->geometry(), follow});
    return control->geometry();
  };
  // Siblings created later lie on top: labels first, so buttons, boxes and
  // the list cover any label text that runs under them, as on the form.
  const QFont labelFont = LabelFont();
  QRect used(0, 0, kClientWidth, kClientHeight);
  QLabel* prompt = nullptr;
  QLabel* versionsOnly = nullptr;
  for (const FormLabel& label : kStaticLabels) {
    const std::string_view name = label.name;
    auto* widget = new QLabel(Text(label.caption), window);
    SetUpLabel(widget, label, labelFont, name == "Label3");
    if (name == "Label1") prompt = widget;
    if (name == "Label3") form.attributesCaption = widget;
    if (name == "Label4") versionsOnly = widget;
    if (name == "Label5") form.dependenciesCaption = widget;
    if (name == "Label6") form.versionCaption = widget;
    used |= place(widget, name == "Label6" ? Follow::kBelow : Follow::kStays);
  }
  for (std::size_t i = 0; i < form.lines.size(); ++i) {
    auto* line = new InfoLine(window);
    line->SetFullText(Text(kInfoLineLabels[i].caption));
    SetUpLabel(line, kInfoLineLabels[i], labelFont, false);
    line->SetFullText(Text(kInfoLineLabels[i].caption));
    // Users select and copy paths and version texts, by mouse or keyboard
    // (the line's own selection); the menu is the window's.
    line->setFocusPolicy(Qt::StrongFocus);
    line->setContextMenuPolicy(Qt::NoContextMenu);
    ShowToolTipsWrapped(line);
    form.lines[i] = line;
    form.lineRects[i] = line->geometry();
    used |= place(line, static_cast<int>(i) < kFirstVersionLine
                            ? Follow::kWidens
                            : Follow::kWidensBelow);
  }

  form.list = new NameListView(window);
  form.list->setObjectName(QStringLiteral("List1"));
  form.list->setContextMenuPolicy(Qt::NoContextMenu);
  // Named for what it holds; the caption above it says so too.
  form.list->setAccessibleName(
      QCoreApplication::translate("Calvaro", "Dipendenze da altri files"));
  form.dependenciesCaption->setBuddy(form.list);
  ShowToolTipsWrapped(form.list->viewport());
  form.list->setGeometry(ToPixels(kList1Rect));
  used |= place(form.list, Follow::kWidensAndGrows);

  // The second column of boxes starts where the widest box of the first ends,
  // if that lies past the form's column; no box reaches into the next row.
  int firstColumnEnd = 0;
  for (std::size_t i = 0; i < form.attributes.size(); ++i) {
    auto* box = new FactBox(Text(report::kAttributeCaptions[i]), window);
    box->setObjectName(QStringLiteral("attributes_%1").arg(i));
    // Facts of the file, not choices: no click or key changes them, and they
    // are not greyed out, so they stay readable. Tab reaches them, so a
    // keyboard or a screen reader reads each box's state.
    box->setAttribute(Qt::WA_TransparentForMouseEvents);
    box->setFocusPolicy(Qt::TabFocus);
    QRect rect = Fit(AttributeRect(static_cast<int>(i)), box->sizeHint(), false,
                     Pixels(kBoxPitch));
    if (i < 4) {
      firstColumnEnd = std::max(firstColumnEnd, rect.right() + 1);
    } else {
      rect.moveLeft(std::max(rect.left(), firstColumnEnd));
    }
    box->setGeometry(rect);
    form.attributes[i] = box;
    used |= place(box, Follow::kStays);
  }

  form.openFile = new QPushButton(
      QCoreApplication::translate("Calvaro", "ApriFile"), window);
  form.openFile->setObjectName(QStringLiteral("Command1"));
  form.openFile->setGeometry(
      Fit(kCommand1Rect, form.openFile->sizeHint(), true));
  used |= place(form.openFile, Follow::kKeepsRight);
  form.openFolder = new QPushButton(
      QCoreApplication::translate("Calvaro", "ApriFilePerCartella"), window);
  form.openFolder->setObjectName(QStringLiteral("Command2"));
  form.openFolder->setGeometry(
      Fit(kCommand2Rect, form.openFolder->sizeHint(), true));
  used |= place(form.openFolder, Follow::kKeepsRight);
  for (QPushButton* button : {form.openFile, form.openFolder}) {
    // Return presses a focused button too, not only Space.
    button->setAutoDefault(true);
  }

  // The status line under everything the form holds.
  form.status = new InfoLine(window);
  form.status->setObjectName(QStringLiteral("Status"));
  // A digest or an error's reason is selected and copied as a line's text
  // is, and shown as a label's, cut where the line ends (its tooltip is the
  // folders searched); the menu is the window's.
  form.status->SetClipping(true);
  form.status->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  // Focused by a click, for the keyboard's selection; Tab passes it by.
  form.status->setFocusPolicy(Qt::ClickFocus);
  form.status->setContextMenuPolicy(Qt::NoContextMenu);
  ShowToolTipsWrapped(form.status);
  form.progress = new QProgressBar(window);
  form.progress->setObjectName(QStringLiteral("Progress"));
  form.progress->setAccessibleName(
      QCoreApplication::translate("Calvaro", "Avanzamento"));
  form.progress->setTextVisible(false);
  form.progress->setVisible(false);
  const int rowHeight = std::max(form.status->sizeHint().height(),
                                 form.progress->sizeHint().height());
  const int top = used.bottom() + 1 + kStatusGap;
  const int right = used.right() + 1;
  form.progress->setGeometry(right - kStatusGap - kProgressWidth, top,
                             kProgressWidth, rowHeight);
  form.status->setGeometry(kStatusGap, top,
                           right - 3 * kStatusGap - kProgressWidth, rowHeight);
  place(form.status, Follow::kWidensBelow);
  place(form.progress, Follow::kKeepsRightBelow);
  form.size = QSize(right, top + rowHeight + kStatusGap);

  auto read = [&form](QWidget* control) {
    form.readingOrder.push_back(control);
  };
  read(prompt);
  read(form.openFile);
  read(form.openFolder);
  for (int i = 0; i < kFirstVersionLine; ++i) {
    read(form.lines[static_cast<std::size_t>(i)]);
  }
  read(form.attributesCaption);
  for (QCheckBox* box : form.attributes) read(box);
  read(versionsOnly);
  read(form.dependenciesCaption);
  read(form.list);
  read(form.versionCaption);
  for (std::size_t i = kFirstVersionLine; i < form.lines.size(); ++i) {
    read(form.lines[i]);
  }
  read(form.status);
  read(form.progress);
  return form;
}

void FormPanel::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (form_ == nullptr) return;
  LayOut(*form_, event->size());
  StackLines(*form_);
}

void LayOut(const Form& form, QSize size) {
  const int wider = std::max(0, size.width() - form.size.width());
  const int taller = std::max(0, size.height() - form.size.height());
  for (const Form::Place& place : form.places) {
    QRect rect = place.rect;
    switch (place.follow) {
      case Follow::kStays:
        break;
      case Follow::kWidens:
        rect.setWidth(rect.width() + wider);
        break;
      case Follow::kKeepsRight:
        rect.translate(wider, 0);
        break;
      case Follow::kWidensAndGrows:
        rect.setSize(rect.size() + QSize(wider, taller));
        break;
      case Follow::kWidensBelow:
        rect.setWidth(rect.width() + wider);
        rect.translate(0, taller);
        break;
      case Follow::kKeepsRightBelow:
        rect.translate(wider, taller);
        break;
      case Follow::kBelow:
        rect.translate(0, taller);
        break;
    }
    place.control->setGeometry(rect);
  }
  ShowProgressBar(form, !form.progress->isHidden());
}

void ShowProgressBar(const Form& form, bool shown) {
  form.progress->setVisible(shown);
  const QRect bar = form.progress->geometry();
  const int right = shown ? bar.left() - kStatusGap : bar.right() + 1;
  form.status->resize(right - form.status->x(), form.status->height());
}

void StackLines(const Form& form) {
  constexpr int kTopLines = kFirstVersionLine;
  const int limit = form.attributesCaption->geometry().top();
  const int rowPitch = form.lineRects[1].top() - form.lineRects[0].top();
  std::array<QRect, kTopLines> rects{};
  std::array<bool, kTopLines> wraps{};
  int floor = 0;
  bool fits = true;
  for (int i = 0; i < kTopLines; ++i) {
    const auto at = static_cast<std::size_t>(i);
    InfoLine* line = form.lines[at];
    // Laid out by LayOut: the form's top and height, the window's width.
    rects[at] = QRect(line->x(), form.lineRects[at].top(), line->width(),
                      form.lineRects[at].height());
    if (line->isHidden()) continue;
    rects[at].moveTop(std::max(rects[at].top(), floor));
    int below = rects[at].top() + rowPitch;
    if (!line->Fits()) {
      wraps[at] = true;
      const int extra = std::max(0, line->WrappedHeight() - rects[at].height());
      const int row = line->fontMetrics().lineSpacing();
      const int rows = std::max(1, (line->WrappedHeight() + row / 2) / row);
      rects[at].setHeight(rects[at].height() + extra);
      below += (rows - 1) * row;
    }
    floor = below;
    if (floor > limit) fits = false;
  }
  for (int i = 0; i < kTopLines; ++i) {
    const auto at = static_cast<std::size_t>(i);
    InfoLine* line = form.lines[at];
    if (fits) {
      line->setGeometry(rects[at]);
      line->SetWrapping(wraps[at]);
    } else {
      line->SetWrapping(false);
      line->setGeometry(rects[at].x(), form.lineRects[at].top(),
                        rects[at].width(), form.lineRects[at].height());
    }
  }
}

}  // namespace calvaro::window
