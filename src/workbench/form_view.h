// The design surface: every control drawn as its picture at its place and extent; a click
// selects, a drag moves, a drag on the selection's corner handle resizes (the container's call
// to the control's side; the control may size itself back), Delete removes the selection.
// From the keyboard, Tab and Shift+Tab select the next and the previous control and the arrow
// keys move the selection (by a pixel, by the grid's step with Ctrl). The form grows to hold
// every control, so that inside a scroll area nothing is out of reach.
#pragma once

#include <QPointer>
#include <QWidget>
#include <vector>

#include "placed_control.h"

namespace ostrel::workbench {

class FormView : public QWidget {
  Q_OBJECT

 public:
  explicit FormView(QWidget* parent = nullptr);

  void add(PlacedControl* control);
  void remove(PlacedControl* control);
  PlacedControl* selected() const { return selected_; }
  // In run mode the form is used, not designed: no grab handles, no drags, and a control that
  // is invisible at run time is not drawn (the list of the form's controls still selects it).
  void set_run_mode(bool run);
  bool run_mode() const { return run_mode_; }
  static bool drawn(const PlacedControl& control, bool run_mode) {
    return !run_mode || !control.control_class().invisible_at_run_time();
  }
  void select(PlacedControl* control);

  // The rectangle of a control's resize handle (bottom right), in the view's coordinates.
  static QRect resize_handle(const PlacedControl& control);
  static QRect frame(const PlacedControl& control);
  // The first place, row by row within `width` pixels, where a control of `size` keeps a
  // margin to every control on the form.
  QPoint free_place(QSize size, int width) const;

  // Paint events received so far (the tests watch the form repaint during a member).
  long long paints() const { return paints_; }

  QSize sizeHint() const override { return {480, 360}; }

  // The farthest a control's corner may lie, in pixels (1,500,000 twips).
  static constexpr int kFarthest = 100000;

 signals:
  void selection_changed(ostrel::workbench::PlacedControl* control);
  void delete_requested(ostrel::workbench::PlacedControl* control);
  // The container's resize of a control ended; the form calls the control's side.
  void resize_requested(ostrel::workbench::PlacedControl* control, QSize pixels);
  // A drag or a key moved the control to its new place.
  void control_moved(ostrel::workbench::PlacedControl* control);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool focusNextPrevChild(bool next) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  enum class Drag { kNone, kMove, kResize };
  PlacedControl* control_at(QPoint point) const;
  void fit_to_controls();

  std::vector<QPointer<PlacedControl>> controls_;
  PlacedControl* selected_ = nullptr;
  Drag drag_ = Drag::kNone;
  QPoint drag_from_;
  QPoint position_at_press_;
  QRect rubber_band_;  // the extent being dragged out
  long long paints_ = 0;
  bool run_mode_ = false;
};

}  // namespace ostrel::workbench
