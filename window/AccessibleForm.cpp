// SPDX-License-Identifier: MIT

#include "window/AccessibleForm.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCheckBox>
#include <QFontMetrics>
#include <QLabel>
#include <algorithm>

#include "window/Form.h"
#include "window/InfoLine.h"

namespace calvaro::window {
namespace {

// The panel lists its controls as the eye reads them, not in the order
// they were made.
class AccessiblePanel : public QAccessibleWidget {
 public:
  explicit AccessiblePanel(FormPanel* panel)
      : QAccessibleWidget(panel, QAccessible::Client) {}

  // Count, child and indexOfChild all read the same reading order, so an index from one is valid
  // in the others as long as the order stays unchanged.
  int childCount() const override { return static_cast<int>(Order().size()); }
  QAccessibleInterface* child(int index) const override {
    const std::vector<QWidget*>& order = Order();
    if (index < 0 || static_cast<std::size_t>(index) >= order.size()) {
      return nullptr;
    }
    return QAccessible::queryAccessibleInterface(
        order[static_cast<std::size_t>(index)]);
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    if (child == nullptr) return -1;
    const std::vector<QWidget*>& order = Order();
    // Matches the widget behind the interface, not the interface pointer. The third control in the
    // order gives 2, and a widget outside the order gives -1.
    const auto at = std::find(order.begin(), order.end(), child->object());
    return at == order.end() ? -1 : static_cast<int>(at - order.begin());
  }

 private:
  const std::vector<QWidget*>& Order() const {
    // The form is null between the panel's creation and SetForm, and the panel then has no
    // children. The list is static because a reference to it is returned.
    static const std::vector<QWidget*> kNone;
    const Form* form = static_cast<FormPanel*>(widget())->form();
    return form ? form->readingOrder : kNone;
  }
};

// An information line keeps its own selection; another label, Qt's.
bool HasSelectedText(const QLabel* label) {
  // QLabel's selection methods are not virtual, so a call through a QLabel pointer would reach
  // Qt's selection and miss the one InfoLine keeps. The three helpers below cast for the same
  // reason.
  const auto* line = dynamic_cast<const InfoLine*>(label);
  return line != nullptr ? line->hasSelectedText() : label->hasSelectedText();
}
QString SelectedText(const QLabel* label) {
  const auto* line = dynamic_cast<const InfoLine*>(label);
  return line != nullptr ? line->selectedText() : label->selectedText();
}
int SelectionStart(const QLabel* label) {
  const auto* line = dynamic_cast<const InfoLine*>(label);
  return line != nullptr ? line->selectionStart() : label->selectionStart();
}
void SetSelection(QLabel* label, int start, int length) {
  if (auto* line = dynamic_cast<InfoLine*>(label)) {
    line->setSelection(start, length);
  } else {
    label->setSelection(start, length);
  }
}

// A label's name is what it shows (an information line's whole text, not
// the elided one), and the same text comes through the text interface,
// with the label's selection.
class AccessibleLabel : public QAccessibleWidget,
                        public QAccessibleTextInterface {
 public:
  explicit AccessibleLabel(QLabel* label)
      : QAccessibleWidget(label, QAccessible::StaticText) {}

  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::TextInterface) {
      // The object has two bases at different addresses. Converting to the text interface before
      // the pointer becomes void* gives the caller the right one; a bare this would point at the
      // widget part.
      return static_cast<QAccessibleTextInterface*>(this);
    }
    return QAccessibleWidget::interface_cast(type);
  }

  QString text(QAccessible::Text kind) const override {
    if (kind == QAccessible::Name) return Whole();
    return QAccessibleWidget::text(kind);
  }
  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    state.readOnly = true;
    state.selectableText = true;
    return state;
  }
  QList<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(
      QAccessible::Relation match) const override {
    auto relations = QAccessibleWidget::relations(match);
    // The base class does not report a label's own buddy, so it is added here, and only when the
    // mask asks for Labelled.
    QWidget* buddy = Label()->buddy();
    if (buddy != nullptr && (match & QAccessible::Labelled)) {
      relations.append({QAccessible::queryAccessibleInterface(buddy),
                        QAccessible::Labelled});
    }
    return relations;
  }

  // QAccessibleTextInterface
  QString text(int startOffset, int endOffset) const override {
    const QString whole = Whole();
    // The start is clamped first because it is the lower bound for the end. In a text of 5
    // characters, offsets 3 and 10 become 3 and 5 and give two characters; 4 and 2 become 4 and 4
    // and give an empty string.
    startOffset = std::clamp<int>(startOffset, 0, Count(whole));
    endOffset = std::clamp<int>(endOffset, startOffset, Count(whole));
    return whole.mid(startOffset, endOffset - startOffset);
  }
  int characterCount() const override { return Count(Whole()); }
  int selectionCount() const override { return Selected() ? 1 : 0; }
  void selection(int index, int* startOffset, int* endOffset) const override {
    *startOffset = *endOffset = 0;
    // Both offsets are already 0, which is what a caller gets for another index or with nothing
    // selected. Otherwise the end is exclusive: three characters selected from 2 give 2 and 5.
    if (index != 0 || !Selected()) return;
    *startOffset = SelectionStart(Label());
    *endOffset = *startOffset + Count(SelectedText(Label()));
  }
  void addSelection(int startOffset, int endOffset) override {
    // A label holds one selection at most, so adding one replaces the one it has.
    setSelection(0, startOffset, endOffset);
  }
  void removeSelection(int) override { SetSelection(Label(), 0, 0); }
  void setSelection(int, int startOffset, int endOffset) override {
    // Offsets count in the whole text; an elided line shows another.
    if (!ShowsWhole()) return;
    // Converts a start and end into the start and length that labels take. With 10 characters, 4
    // to 20 becomes start 4, length 6.
    const int start = std::clamp(startOffset, 0, characterCount());
    const int end = std::clamp(endOffset, start, characterCount());
    SetSelection(Label(), start, end - start);
  }
  // There is no caret of its own to report: the position is the end of the selection, or 0 without
  // one, and setCursorPosition changes nothing.
  int cursorPosition() const override {
    int start = 0;
    int end = 0;
    selection(0, &start, &end);
    return end;
  }
  void setCursorPosition(int) override {}
  QRect characterRect(int offset) const override {
    // Widths are measured on the whole text, so they would not match the characters an elided
    // label draws.
    if (!ShowsWhole()) return QRect();
    const QFontMetrics metrics = Label()->fontMetrics();
    const QString whole = Whole();
    const QRect contents = Label()->contentsRect();
    const int x = metrics.horizontalAdvance(whole.left(offset));
    // The offset just past the last character is a valid position with zero width, and at() must
    // not be called there.
    const int width =
        offset < Count(whole) ? metrics.horizontalAdvance(whole.at(offset)) : 0;
    // Accessible rectangles are in screen coordinates, so the point inside the label is mapped to
    // global.
    const QPoint origin =
        Label()->mapToGlobal(contents.topLeft() + QPoint(x, 0));
    return QRect(origin, QSize(width, metrics.height()));
  }
  int offsetAtPoint(const QPoint&) const override { return -1; }
  void scrollToSubstring(int, int) override {}
  // Describes the text as a single run without attributes, from 0 to its end, or to the offset if
  // that is larger.
  QString attributes(int offset, int* startOffset,
                     int* endOffset) const override {
    *startOffset = 0;
    *endOffset = std::max(offset, characterCount());
    return QString();
  }

 private:
  QLabel* Label() const { return static_cast<QLabel*>(widget()); }
  static int Count(const QString& text) {
    return static_cast<int>(text.size());
  }
  QString Whole() const {
    // An accessible name, when set, stands for the full text. ShowsWhole compares it with the
    // displayed text, and selection and character positions work only when the two are equal,
    // since offsets would otherwise point at different characters.
    const QString name = Label()->accessibleName();
    return name.isEmpty() ? Label()->text() : name;
  }
  bool ShowsWhole() const { return Label()->text() == Whole(); }
  bool Selected() const { return ShowsWhole() && HasSelectedText(Label()); }
};

// A box states a fact of the file: a check box, checked or not, that no
// one can change.
class AccessibleFactBox : public QAccessibleWidget {
 public:
  explicit AccessibleFactBox(QCheckBox* box)
      : QAccessibleWidget(box, QAccessible::CheckBox) {}

  QString text(QAccessible::Text kind) const override {
    if (kind == QAccessible::Name) {
      return static_cast<QCheckBox*>(widget())->text();
    }
    return QAccessibleWidget::text(kind);
  }
  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    state.checkable = true;
    // Read from the box at each query, so the state follows SetAttributes without being stored
    // here.
    state.checked = static_cast<QCheckBox*>(widget())->isChecked();
    state.readOnly = true;
    return state;
  }
};

QAccessibleInterface* FormInterface(const QString& className, QObject* object) {
  // Asked for each class of the object from its own upwards: answer for the
  // first only.
  if (object == nullptr || !object->isWidgetType() ||
      className != QLatin1String(object->metaObject()->className())) {
    return nullptr;
  }
  if (auto* panel = dynamic_cast<FormPanel*>(object)) {
    return new AccessiblePanel(panel);
  }
  // Only direct children of the panel are handled. For a label or box elsewhere, such as in a
  // dialog, null leaves the choice to Qt's other factories.
  if (dynamic_cast<FormPanel*>(object->parent()) == nullptr) return nullptr;
  // The cast also accepts classes derived from QLabel, so an InfoLine gets this interface too.
  if (auto* label = qobject_cast<QLabel*>(object)) {
    return new AccessibleLabel(label);
  }
  if (auto* box = qobject_cast<QCheckBox*>(object)) {
    return new AccessibleFactBox(box);
  }
  return nullptr;
}

}  // namespace

void InstallAccessibleForm() {
  // The initializer of a function's static runs on the first call alone, so later calls do
  // nothing.
  static const bool kInstalled = [] {
    QAccessible::installFactory(FormInterface);
    return true;
  }();
  (void)kInstalled;
}

}  // namespace calvaro::window
