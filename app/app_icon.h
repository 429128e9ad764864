// The program's icon (a camera), shipped as a Qt resource.
#pragma once

#include <QIcon>

QIcon app_icon();
