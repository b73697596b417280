// SPDX-License-Identifier: MIT

// The form of F_Calvaro: its controls, their captions at start and their
// places, built in code from the form's table (positions in twips, 15 to a
// pixel), and how they follow the window when it is widened or heightened.
#ifndef CALVARO_WINDOW_FORM_H_
#define CALVARO_WINDOW_FORM_H_

#include <QRect>
#include <QSize>
#include <array>
#include <vector>

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QWidget;

namespace calvaro::window {

class InfoLine;
class NameListView;

inline constexpr int kInfoLines = 16;
inline constexpr int kAttributeBoxes = 8;
inline constexpr int kFirstVersionLine = 7;

struct Form {
  std::array<InfoLine*, kInfoLines> lines{};
  std::array<QCheckBox*, kAttributeBoxes> attributes{};
  NameListView* list = nullptr;
  // Label3, Label5 and Label6, which head the boxes, the list and the
  // version lines.
  QLabel* attributesCaption = nullptr;
  QLabel* dependenciesCaption = nullptr;
  QLabel* versionCaption = nullptr;
  QPushButton* openFile = nullptr;
  QPushButton* openFolder = nullptr;
  // Below the form's last line: what the running command does, and how far.
  QLabel* status = nullptr;
  QProgressBar* progress = nullptr;

  // The client size at which every control stands where the form puts it;
  // the window never gets smaller.
  QSize size;
  // How a control follows the window's growth.
  enum class Follow {
    kStays,
    kWidens,
    kKeepsRight,
    kWidensAndGrows,
    kWidensBelow,
    kKeepsRightBelow,
    kBelow
  };
  // The information lines' places at the form's size.
  std::array<QRect, kInfoLines> lineRects{};
  struct Place {
    QWidget* control;
    QRect rect;  // at the form's size
    Follow follow;
  };
  std::vector<Place> places;
};

// Creates the controls as children of window (which must have no layout).
Form BuildForm(QWidget* window);
// Places the controls for a window of size: at the form's size exactly as
// built; wider, the information lines, the list and the status line widen
// and the buttons keep to the right edge; taller, the list grows and what is
// below it moves down.
void LayOut(const Form& form, QSize size);
// Lines 0 to 6 at their laid-out places, each eliding what does not fit;
// unless every line too long for its row can wrap onto the rows that empty
// lines below it leave free (the folder command leaves lines 5 and 6 empty),
// in which case those lines wrap and the ones below them move down, so that
// a total and its partial note are read whole. Run after LayOut and after a
// line's text changes.
void StackLines(const Form& form);

}  // namespace calvaro::window

#endif  // CALVARO_WINDOW_FORM_H_
