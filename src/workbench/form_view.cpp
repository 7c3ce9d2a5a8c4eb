/*
 * Paints the placed controls on a dotted grid and turns mouse and key input into selection, moves
 * and requests. A press fixes the drag mode and its starting values, mouse moves work from these,
 * and the release ends the drag. A move goes straight to the control, while a resize only
 * stretches a rubber band and is signalled at the release; deletion is likewise only requested.
 * The list holds weak pointers but the selection is a plain one, so a control must pass through
 * remove before it is destroyed.
 */
#include "form_view.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace ostrel::workbench {
namespace {

constexpr int kHandle = 6;
constexpr int kGrid = 8;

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
  update();
}

void FormView::remove(PlacedControl* control) {
  // Entries whose control is already destroyed have become null and are swept out here too.
  std::erase_if(controls_, [&](const QPointer<PlacedControl>& c) { return c == control || !c; });
  // Deselecting emits selection_changed with null, so listeners let go of the control before the
  // caller deletes it.
  if (selected_ == control) select(nullptr);
  update();
}

void FormView::select(PlacedControl* control) {
  if (selected_ == control) return;
  selected_ = control;
  update();
  emit selection_changed(control);
}

QRect FormView::frame(const PlacedControl& control) {
  return QRect(control.position(), control.pixel_size());
}

QRect FormView::resize_handle(const PlacedControl& control) {
  // Outside the control, so the control's own pixels stay as it drew them.
  const QRect box = frame(control);
  // QRect's right and bottom are the last pixels inside: a control at 16,16 of 100 by 50 ends at
  // 115,65, and its handle starts at 117,67.
  return QRect(box.right() + 2, box.bottom() + 2, kHandle, kHandle);
}

PlacedControl* FormView::control_at(QPoint point) const {
  // Painting runs from first to last, so the control added last lies on top and must be hit first.
  for (auto it = controls_.rbegin(); it != controls_.rend(); ++it)
    if (*it && frame(**it).contains(point)) return *it;
  return nullptr;
}

void FormView::paintEvent(QPaintEvent*) {
  ++paints_;
  QPainter painter(this);
  painter.setPen(QColor(0xB8, 0xB8, 0xB8));
  for (int x = kGrid; x < width(); x += kGrid)
    for (int y = kGrid; y < height(); y += kGrid) painter.drawPoint(x, y);
  for (const auto& control : controls_) {
    if (!control) continue;
    const QRect box = frame(*control);
    painter.save();
    // A picture larger than the control's extent is cut at the frame instead of covering its
    // neighbours.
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
  if (selected_) {
    const QRect box = frame(*selected_);
    painter.setPen(QPen(selected_->busy() ? Qt::red : Qt::blue, 1, Qt::DashLine));
    painter.drawRect(box.adjusted(-2, -2, 1, 1));
    painter.fillRect(resize_handle(*selected_), selected_->busy() ? Qt::red : Qt::blue);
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
  // The handle is tested before the controls: it lies outside its own control, so a plain hit test
  // would change the selection.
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
    // Measured from the press, so clamping adds no drift: a control at 16,16 pressed at 50,40 and
    // dragged to 20,60 comes to -14,36 and is held at 0,36.
    const QPoint moved = position_at_press_ + (at - drag_from_);
    selected_->move_to(QPoint(std::max(0, moved.x()), std::max(0, moved.y())));
  } else {
    rubber_band_.setBottomRight(
        QPoint(std::max(at.x(), rubber_band_.left()), std::max(at.y(), rubber_band_.top())));
  }
  update();
}

void FormView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || drag_ == Drag::kNone) return;
  // Takes in the release point while the drag mode is still set.
  mouseMoveEvent(event);
  // The mode is cleared before the signal, so a repaint during the resize draws no rubber band.
  const Drag ended = std::exchange(drag_, Drag::kNone);
  if (ended == Drag::kResize && selected_) emit resize_requested(selected_, rubber_band_.size());
  update();
}

void FormView::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Delete && selected_ && !selected_->busy()) {
    emit delete_requested(selected_);
    return;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace ostrel::workbench
