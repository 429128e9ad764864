// The dialogs' font (the system's sans-serif at 9 points, standing in for
// "MS Shell Dlg") and the pixel geometry of template rectangles set in it.
#pragma once

#include <QFont>
#include <QRect>

#include "dialog_units.h"

QFont dialog_font();

// The base units of `font`: average width of A-Z and a-z, and its height.
DialogBaseUnits dialog_font_base_units(const QFont& font);

// A template rectangle in dialog units as pixels.
QRect dialog_rect(DialogRect units, DialogBaseUnits base);
