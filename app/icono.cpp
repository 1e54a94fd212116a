#include "app/icono.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace app {

namespace {

// A database drum: a body with an elliptic top, at `x`, `y` (its top left),
// in a 100-unit square.
void tambor(QPainter& p, double x, double y, const QColor& color) {
    const double ancho = 30, alto = 40, tapa = 10;
    QPainterPath cuerpo;
    cuerpo.moveTo(x, y + tapa / 2);
    cuerpo.lineTo(x, y + alto - tapa / 2);
    cuerpo.arcTo(x, y + alto - tapa, ancho, tapa, 180, 180);
    cuerpo.lineTo(x + ancho, y + tapa / 2);
    cuerpo.arcTo(x, y, ancho, tapa, 0, -180);
    p.setPen(QPen(color.darker(160), 1.5));
    p.setBrush(color);
    p.drawPath(cuerpo);
    p.setBrush(color.lighter(140));
    p.drawEllipse(QRectF(x, y, ancho, tapa));
    // The bands of a drum.
    p.setBrush(Qt::NoBrush);
    for (double k : {alto / 3, 2 * alto / 3}) p.drawArc(QRectF(x, y + k - tapa / 2, ancho, tapa), 180 * 16, 180 * 16);
}

// A curved arrow from `desde` to `hasta`, bent through `control`.
void flecha(QPainter& p, QPointF desde, QPointF control, QPointF hasta) {
    QPainterPath curva(desde);
    curva.quadTo(control, hasta);
    p.setPen(QPen(Qt::white, 5, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawPath(curva);
    // The head, along the curve's last direction.
    const QPointF d = hasta - control;
    const double largo = std::hypot(d.x(), d.y());
    const QPointF u = d / largo, n(-u.y(), u.x());
    QPolygonF punta;
    punta << hasta + u * 7 << hasta - u * 3 + n * 7 << hasta - u * 3 - n * 7;
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawPolygon(punta);
}

}  // namespace

QImage dibujarIcono(int lado) {
    QImage imagen(lado, lado, QImage::Format_ARGB32_Premultiplied);
    imagen.fill(Qt::transparent);
    QPainter p(&imagen);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(lado / 100.0, lado / 100.0);

    QLinearGradient fondo(0, 0, 0, 100);
    fondo.setColorAt(0, QColor(0x2f, 0x6f, 0xb7));
    fondo.setColorAt(1, QColor(0x1c, 0x45, 0x7a));
    p.setPen(Qt::NoPen);
    p.setBrush(fondo);
    p.drawRoundedRect(QRectF(4, 4, 92, 92), 18, 18);

    tambor(p, 10, 48, QColor(0xf2, 0xb1, 0x34));
    tambor(p, 60, 48, QColor(0x8c, 0xc6, 0x3f));
    flecha(p, QPointF(26, 40), QPointF(50, 8), QPointF(72, 38));
    flecha(p, QPointF(64, 93), QPointF(50, 100), QPointF(34, 93));
    return imagen;
}

}  // namespace app
