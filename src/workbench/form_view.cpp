/*
 * Draws a form's controls and turns mouse and keyboard input into selection, moves and requests.
 * The order of controls_ decides what is painted on top, what a click hits and how Tab walks. A
 * left press chooses a drag in drag_, mouse moves carry it on, and the release ends it. A move
 * changes the control's position at once, while a resize only stretches a rubber band and then
 * asks for the new size through resize_requested. No drag starts on a busy control, and keys
 * neither move nor delete one.
 */
#include "form_view.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>

namespace ostrel::workbench {
namespace {

constexpr int kHandle = 6;
constexpr int kGrid = 8;
constexpr int kMargin = 16;
const QSize kSmallest(400, 300);

}  // namespace

FormView::FormView(QWidget* parent) : QWidget(parent) {
  setFocusPolicy(Qt::StrongFocus);
  setAutoFillBackground(true);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, QColor(0xF0, 0xF0, 0xF0));
  setPalette(palette);
  setMouseTracking(false);
}

void FormView::add(PlacedControl* control) {
  controls_.push_back(control);
  connect(control, &PlacedControl::extent_changed, this, qOverload<>(&QWidget::update));
  connect(control, &PlacedControl::busy_changed, this, qOverload<>(&QWidget::update));
  connect(control, &PlacedControl::extent_changed, this, &FormView::fit_to_controls);
  connect(control, &PlacedControl::moved, this, &FormView::fit_to_controls);
  // One more control only ever grows the form.
  const QSize needed(frame(*control).right() + kHandle + kMargin,
                     frame(*control).bottom() + kHandle + kMargin);
  // right() is the last pixel inside: a control at (16, 16) of 400 by 300 has right 415 and bottom
  // 315, so the form needs 437 by 337.
  if (!minimumSize().expandedTo(needed).isEmpty() &&
      minimumSize().expandedTo(needed) != minimumSize())
    setMinimumSize(minimumSize().expandedTo(needed));
  update();
}

// Measures again from the smallest size, so unlike add it can also shrink the form after a move or
// a removal.
void FormView::fit_to_controls() {
  QSize needed = kSmallest;
  for (const auto& control : controls_)
    if (control)
      needed = needed.expandedTo(QSize(frame(*control).right() + kHandle + kMargin,
                                       frame(*control).bottom() + kHandle + kMargin));
  if (needed != minimumSize()) setMinimumSize(needed);
  update();
}

QPoint FormView::free_place(QSize size, int width) const {
  // The control in the way of a place, if any; the scan jumps past it.
  auto blocker = [&](QPoint at) -> const PlacedControl* {
    // Widening the wanted place by the margin keeps 16 pixels clear on every side.
    const QRect wanted = QRect(at, size).adjusted(-kMargin, -kMargin, kMargin, kMargin);
    for (const auto& control : controls_)
      if (control && wanted.intersects(frame(*control))) return control;
    return nullptr;
  };
  const int last_x = std::max(kMargin, width - size.width() - kMargin);
  for (int y = kMargin; y < kFarthest; y += kGrid) {
    for (int x = kMargin; x <= last_x;) {
      const PlacedControl* in_the_way = blocker(QPoint(x, y));
      if (!in_the_way) return QPoint(x, y);
      // Always moves right, since the blocker reaches at least x - 16. A control covering 16 to
      // 115 sends the scan to 132, the first x whose margin clears it.
      x = frame(*in_the_way).right() + 1 + kMargin;
    }
  }
  // No free place was found down to kFarthest: the top left corner is given, where the control may
  // overlap others.
  return QPoint(kMargin, kMargin);
}

void FormView::remove(PlacedControl* control) {
  // Entries whose control was destroyed have become null and go at the same time.
  std::erase_if(controls_, [&](const QPointer<PlacedControl>& c) { return c == control || !c; });
  if (selected_ == control) select(nullptr);
  fit_to_controls();
}

void FormView::select(PlacedControl* control) {
  // No signal without a change, so a listener may select the same control again without a loop.
  if (selected_ == control) return;
  selected_ = control;
  update();
  emit selection_changed(control);
}

void FormView::set_run_mode(bool run) {
  run_mode_ = run;
  drag_ = Drag::kNone;
  update();
}

QRect FormView::frame(const PlacedControl& control) {
  return QRect(control.position(), control.pixel_size());
}

QRect FormView::resize_handle(const PlacedControl& control) {
  // Outside the control, so the control's own pixels stay as it drew them.
  const QRect box = frame(control);
  // A control at (0, 0) of 100 by 50 has right 99 and bottom 49; its handle starts at (101, 51).
  return QRect(box.right() + 2, box.bottom() + 2, kHandle, kHandle);
}

PlacedControl* FormView::control_at(QPoint point) const {
  // Backwards, because the control painted last lies on top.
  for (auto it = controls_.rbegin(); it != controls_.rend(); ++it)
    if (*it && drawn(**it, run_mode_) && frame(**it).contains(point)) return *it;
  return nullptr;
}

void FormView::paintEvent(QPaintEvent* event) {
  ++paints_;
  QPainter painter(this);
  painter.setPen(QColor(0xB8, 0xB8, 0xB8));
  const QRect dirty = event->rect();  // a grown form paints only what is shown of it
  for (int x = (dirty.left() / kGrid + 1) * kGrid; x <= dirty.right(); x += kGrid)
    for (int y = (dirty.top() / kGrid + 1) * kGrid; y <= dirty.bottom(); y += kGrid)
      painter.drawPoint(x, y);
  for (const auto& control : controls_) {
    if (!control || !drawn(*control, run_mode_) || !frame(*control).intersects(dirty)) continue;
    const QRect box = frame(*control);
    painter.save();
    // A picture larger than the control's extent is cut at its frame; restore lifts the clip for
    // the next control.
    painter.setClipRect(box);
    if (control->picture().isNull()) {
      painter.fillRect(box, Qt::white);
      painter.setPen(Qt::darkGray);
      painter.drawRect(box.adjusted(0, 0, -1, -1));
    } else {
      // The control shows its picture at its top-left corner, at its own size.
      painter.drawImage(box.topLeft(), control->picture());
    }
    painter.restore();
  }
  if (selected_ && !run_mode_) {
    const QRect box = frame(*selected_);
    painter.setPen(QPen(selected_->busy() ? Qt::red : Qt::blue, 1, Qt::DashLine));
    painter.drawRect(box.adjusted(-2, -2, 1, 1));
    painter.fillRect(resize_handle(*selected_), selected_->busy() ? Qt::red : Qt::blue);
    if (hasFocus()) {  // where the keyboard acts
      painter.setPen(QPen(Qt::black, 1, Qt::DotLine));
      painter.drawRect(box.adjusted(-4, -4, 3, 3));
    }
  }
  if (drag_ == Drag::kResize) {
    painter.setPen(QPen(Qt::black, 1, Qt::DotLine));
    painter.drawRect(rubber_band_.adjusted(0, 0, -1, -1));
  }
}

void FormView::mousePressEvent(QMouseEvent* event) {
  setFocus();
  if (event->button() != Qt::LeftButton) return;
  const QPoint at = event->position().toPoint();
  if (run_mode_) {
    select(control_at(at));
    return;
  }
  // Tested before control_at: the handle lies outside the control, so the press would otherwise
  // select a neighbour or nothing.
  if (selected_ && !selected_->busy() && resize_handle(*selected_).contains(at)) {
    drag_ = Drag::kResize;
    rubber_band_ = frame(*selected_);
    return;
  }
  PlacedControl* hit = control_at(at);
  select(hit);
  if (hit && !hit->busy()) {
    drag_ = Drag::kMove;
    drag_from_ = at;
    position_at_press_ = hit->position();
  }
}

void FormView::mouseMoveEvent(QMouseEvent* event) {
  if (!selected_ || drag_ == Drag::kNone) return;
  const QPoint at = event->position().toPoint();
  if (drag_ == Drag::kMove) {
    // Measured from the press, not from the last event, so the clamp loses nothing: from x 10, 30
    // left gives 0, and coming back to 5 left gives 5.
    const QPoint moved = position_at_press_ + (at - drag_from_);
    selected_->move_to(
        QPoint(std::clamp(moved.x(), 0, kFarthest), std::clamp(moved.y(), 0, kFarthest)));
  } else {
    // The corner stops at the band's top left, so the size is at least 1 by 1.
    rubber_band_.setBottomRight(
        QPoint(std::max(at.x(), rubber_band_.left()), std::max(at.y(), rubber_band_.top())));
  }
  update();
}

void FormView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || drag_ == Drag::kNone) return;
  // Takes in the release point while drag_ is still set.
  mouseMoveEvent(event);
  // Reset before the signals, so that their handlers find no drag under way.
  const Drag ended = std::exchange(drag_, Drag::kNone);
  if (ended == Drag::kResize && selected_) emit resize_requested(selected_, rubber_band_.size());
  if (ended == Drag::kMove && selected_ && selected_->position() != position_at_press_)
    emit control_moved(selected_);
  update();
}

void FormView::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Delete && selected_ && !selected_->busy() && !run_mode_) {
    emit delete_requested(selected_);
    return;
  }
  const int step = event->modifiers() & Qt::ControlModifier ? kGrid : 1;
  QPoint by;
  switch (event->key()) {
    case Qt::Key_Left:
      by = QPoint(-step, 0);
      break;
    case Qt::Key_Right:
      by = QPoint(step, 0);
      break;
    case Qt::Key_Up:
      by = QPoint(0, -step);
      break;
    case Qt::Key_Down:
      by = QPoint(0, step);
      break;
    default:
      QWidget::keyPressEvent(event);
      return;
  }
  if (!selected_ || selected_->busy() || run_mode_) return;
  const QPoint to = selected_->position() + by;
  const QPoint kept(std::clamp(to.x(), 0, kFarthest), std::clamp(to.y(), 0, kFarthest));
  if (kept == selected_->position()) return;
  selected_->move_to(kept);
  emit control_moved(selected_);
}

// Tab walks the controls in the order they were placed, as a form's tab order does.
bool FormView::focusNextPrevChild(bool next) {
  std::vector<PlacedControl*> live;
  for (const auto& control : controls_)
    if (control) live.push_back(control);
  if (live.empty()) return QWidget::focusNextPrevChild(next);
  // Without a selection, Tab starts at the first control and Shift+Tab at the last.
  auto at = std::find(live.begin(), live.end(), selected_);
  size_t index = 0;
  if (at != live.end()) {
    const size_t here = static_cast<size_t>(at - live.begin());
    // Adding the size first keeps the unsigned index from going below 0: of three controls, back
    // from 0 gives (0 + 3 - 1) % 3 = 2.
    index = next ? (here + 1) % live.size() : (here + live.size() - 1) % live.size();
  } else if (!next) {
    index = live.size() - 1;
  }
  select(live[index]);
  // True keeps the focus in the view, so Tab goes round the controls instead of leaving.
  return true;
}

// The dotted frame depends on the focus, so gaining or losing it needs a repaint.
void FormView::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  update();
}

void FormView::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  update();
}

}  // namespace ostrel::workbench
