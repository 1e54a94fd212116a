// The program's icon, drawn rather than stored: the window's, and the
// pictures the package installs for the desktop's menus (dibujar-icono).
#pragma once

#include <QImage>

namespace app {

// Two databases with the arrows that carry documents between them, on a
// rounded square; `lado` pixels a side, transparent around it.
QImage dibujarIcono(int lado);

}  // namespace app
