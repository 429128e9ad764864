/*
 * Gives the dialog font and turns template rectangles in dialog units into pixel rectangles, using
 * that font's measured letter widths and height.
 */
#include "dialog_font.h"

#include <QApplication>
#include <QFontMetrics>

QFont dialog_font() {
  QFont font = QApplication::font();
  font.setPointSize(9);
  return font;
}

DialogBaseUnits dialog_font_base_units(const QFont& font) {
  QFontMetrics metrics(font);
  // This is the total advance of the 52 letters, which dialog_base_units turns into a rounded
  // average character width.
  int letters = metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  return dialog_base_units(letters, metrics.height());
}

QRect dialog_rect(DialogRect units, DialogBaseUnits base) {
  DialogRect pixels = dialog_rect_to_pixels(units, base);
  return QRect(pixels.x, pixels.y, pixels.w, pixels.h);
}
