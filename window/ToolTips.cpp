// SPDX-License-Identifier: MIT

#include "window/ToolTips.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QScreen>
#include <QStringList>
#include <QStyle>
#include <QTextBoundaryFinder>
#include <QToolTip>
#include <QWidget>
#include <vector>

namespace calvaro::window {
namespace {

// Where a grapheme ends in line, from start on: every place a line may end.
std::vector<qsizetype> GraphemeEnds(const QString& line) {
  std::vector<qsizetype> ends;
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, line);
  for (qsizetype at = finder.toNextBoundary(); at > 0;
       at = finder.toNextBoundary()) {
    ends.push_back(at);
  }
  return ends;
}

void BreakLine(const QString& line, const QFontMetrics& metrics, int width,
               QStringList& out) {
  const std::vector<qsizetype> ends = GraphemeEnds(line);
  qsizetype start = 0;
  auto first = ends.begin();
  while (first != ends.end() &&
         metrics.horizontalAdvance(line.mid(start)) > width) {
    // The last end whose part fits; one grapheme at least, fitting or not.
    auto low = first;
    auto high = ends.end();
    while (high - low > 1) {
      const auto middle = low + (high - low) / 2;
      if (metrics.horizontalAdvance(line.mid(start, *middle - start)) <=
          width) {
        low = middle;
      } else {
        high = middle;
      }
    }
    const qsizetype fits = *low;
    qsizetype end = fits;
    const qsizetype half = start + (fits - start + 1) / 2;
    for (const QChar mark : {QChar(u'/'), QChar(u' ')}) {
      const qsizetype at = line.lastIndexOf(mark, fits - 1);
      if (at >= start && at + 1 >= half && at + 1 < fits) {
        end = at + 1;
        break;
      }
    }
    out.append(line.mid(start, end - start));
    start = end;
    while (first != ends.end() && *first <= start) ++first;
  }
  if (start < line.size() || start == 0) out.append(line.mid(start));
}

class TipFilter : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::ToolTip) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget == nullptr) return false;
    const auto* help = static_cast<QHelpEvent*>(event);
    QString text = widget->toolTip();
    QRect area = widget->rect();
    auto* view = qobject_cast<QAbstractItemView*>(widget->parentWidget());
    if (view != nullptr && view->viewport() == widget) {
      const QModelIndex index = view->indexAt(help->pos());
      text = index.data(Qt::ToolTipRole).toString();
      area = view->visualRect(index);
    }
    if (text.isEmpty()) {
      QToolTip::hideText();
      event->ignore();
      return true;
    }
    const QScreen* screen = QGuiApplication::screenAt(help->globalPos());
    QToolTip::showText(help->globalPos(),
                       TipText(text, screen ? screen : widget->screen()),
                       widget, area);
    return true;
  }
};

}  // namespace

QString BreakLines(const QString& text, const QFontMetrics& metrics,
                   int width) {
  QStringList out;
  for (const QString& line : text.split(u'\n')) {
    BreakLine(line, metrics, width, out);
  }
  return out.join(u'\n');
}

QString TipText(const QString& text, const QScreen* screen) {
  const QRect room =
      screen ? screen->availableGeometry() : QRect(0, 0, 640, 480);
  // The tooltip's frame and margin on both sides, and the rich text's own
  // margin, are not room for text.
  const int frame =
      QApplication::style()->pixelMetric(QStyle::PM_ToolTipLabelFrameWidth);
  constexpr int kDocumentMargin = 4;
  const int width = room.width() - 2 * (2 * frame + 1 + kDocumentMargin);
  const QString broken =
      BreakLines(text, QFontMetrics(QToolTip::font()), width);
  // Rich text, so that a name such as "<b>x</b>" is never taken for markup
  // and spaces are neither merged nor taken as places to break.
  QString html = broken.toHtmlEscaped();
  html.replace(u'\n', QStringLiteral("<br>"));
  return QStringLiteral("<p style=\"white-space:pre\">") + html +
         QStringLiteral("</p>");
}

void ShowToolTipsWrapped(QWidget* widget) {
  static TipFilter* const filter = new TipFilter(qApp);
  widget->installEventFilter(filter);
}

}  // namespace calvaro::window
