// SPDX-License-Identifier: MIT

// The form of F_Calvaro: its controls, their captions at start and their
// places, built in code from the form's table (positions in twips, 15 to a
// pixel), and how they follow the window when it is widened or heightened.
// The controls live on a panel that lays them out and gives assistive
// technologies their texts in the order the eye reads the form.
#ifndef CALVARO_WINDOW_FORM_H_
#define CALVARO_WINDOW_FORM_H_

#include <QRect>
#include <QSize>
#include <QWidget>
#include <array>
#include <vector>

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QResizeEvent;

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
  InfoLine* status = nullptr;
  QProgressBar* progress = nullptr;

  // The size at which every control stands where the form puts it; the
  // panel never gets smaller (a window smaller than this scrolls it).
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
  // Every control as the eye reads the form: the prompt and the two
  // buttons, the identity lines, each caption followed by what it heads,
  // the version lines, the status line and its bar. Assistive technologies
  // list the controls in this order and Tab follows it; the order in which
  // the controls were made sets only which lies on top.
  std::vector<QWidget*> readingOrder;
};

// The widget the form is built on: it lays the form out at every resize.
// Smaller than the form's size it is never made; the window scrolls it.
class FormPanel : public QWidget {
 public:
  using QWidget::QWidget;

  void SetForm(const Form* form) { form_ = form; }
  const Form* form() const { return form_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  const Form* form_ = nullptr;
};

// Creates the controls as children of panel (which must have no layout).
Form BuildForm(FormPanel* panel);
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
// Shows or hides the progress bar; while it is hidden the status line takes
// its room too, so that a digest or a long outcome is read whole.
void ShowProgressBar(const Form& form, bool shown);

}  // namespace calvaro::window

#endif  // CALVARO_WINDOW_FORM_H_
