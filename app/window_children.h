// The main window's children as its template (main_template.h) makes them:
// the video panel, the buttons, the "Camera" box and the REC label, in
// creation order, which is also the tab order and the order they stack in
// (each below the ones before it). The template's other hidden children are
// never shown, so they are not made; the REC label starts hidden and shows
// while a recording runs.
#pragma once

#include <QRect>

#include <cstdint>
#include <vector>

#include "dialog_units.h"

class QWidget;

struct WindowChildren {
  std::vector<QWidget*> widgets;  // in creation order
  std::vector<QRect> rects;       // their template rectangles, in pixels
  std::vector<int32_t> ids;       // their control ids (CONTROL_NO_ID for the box)

  // Child `id`, or null when the window has none such.
  QWidget* find(int32_t id) const;
};

// Makes the children on `window`, their captions in the user's language
// and their rectangles converted with `base`.
WindowChildren window_children_create(QWidget* window, const DialogBaseUnits& base);
