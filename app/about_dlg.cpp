/*
 * Builds the About box with every geometry given in dialog units, each DialogRect turned into
 * pixels by dialog_rect() with the base units of the dialog's own font, so the layout grows and
 * shrinks with that font. The version shown comes from app_version_text(), and OK accepts the
 * dialog.
 */
#include "about_dlg.h"

#include <QLabel>
#include <QPushButton>

#include "app_args.h"
#include "app_icon.h"
#include "dialog_font.h"

namespace {

// Only the size of this rect is used, for the fixed size set at the end of the constructor.
constexpr DialogRect ABOUT_SIZE = {0, 0, 170, 62};
constexpr DialogRect ABOUT_ICON = {14, 14, 20, 20};
constexpr DialogRect ABOUT_NAME = {42, 14, 114, 8};
constexpr DialogRect ABOUT_LINE = {42, 26, 114, 8};
constexpr DialogRect ABOUT_OK = {113, 41, 50, 14};

}  // namespace

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
  setWindowTitle(tr("About Vantel"));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  QFont font = dialog_font();
  setFont(font);
  // The base units must come from the same font that was set on the dialog, or the rects would not
  // match the text drawn in them.
  DialogBaseUnits base = dialog_font_base_units(font);

  QRect icon_rect = dialog_rect(ABOUT_ICON, base);
  auto* icon = new QLabel(this);
  icon->setGeometry(icon_rect);
  // The pixmap is asked for at the label's pixel size, so the icon fills its rect at any font
  // size.
  icon->setPixmap(app_icon().pixmap(icon_rect.size()));

  auto* name = new QLabel(tr("Vantel, version %1").arg(QString::fromStdString(app_version_text())), this);
  // Plain text, so the version string is never read as rich text.
  name->setTextFormat(Qt::PlainText);
  name->setGeometry(dialog_rect(ABOUT_NAME, base));

  auto* line = new QLabel(tr("Wi-Fi camera viewer"), this);
  line->setTextFormat(Qt::PlainText);
  line->setGeometry(dialog_rect(ABOUT_LINE, base));

  auto* ok = new QPushButton(tr("OK"), this);
  ok->setObjectName(QStringLiteral("IDOK"));
  ok->setGeometry(dialog_rect(ABOUT_OK, base));
  // As the default button, OK is pressed by Enter.
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);

  setFixedSize(dialog_rect(ABOUT_SIZE, base).size());
}
