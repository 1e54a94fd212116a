#include "app/etiqueta_recortada.h"

#include <QPainter>
#include <QStyle>

namespace app {

EtiquetaRecortada::EtiquetaRecortada(const QString& texto, QWidget* padre) : QLabel(padre) {
    setWordWrap(false);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    fijarTexto(texto);
}

void EtiquetaRecortada::fijarTexto(const QString& texto) {
    setText(texto);
    setToolTip(texto);
}

QString EtiquetaRecortada::textoVisible() const {
    // Line breaks of a multi-line message would add lines.
    QString unaLinea = text();
    unaLinea.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    return fontMetrics().elidedText(unaLinea, Qt::ElideRight, contentsRect().width());
}

QSize EtiquetaRecortada::sizeHint() const {
    // The width the layout gives is the width there is: a long text must not
    // widen the window.
    return {fontMetrics().averageCharWidth() * 40, minimumSizeHint().height()};
}

QSize EtiquetaRecortada::minimumSizeHint() const {
    const QMargins m = contentsMargins();
    return {m.left() + m.right(), fontMetrics().height() + m.top() + m.bottom() + 2 * margin()};
}

void EtiquetaRecortada::paintEvent(QPaintEvent*) {
    QPainter pintor(this);
    style()->drawItemText(&pintor, contentsRect(), alignment() | Qt::AlignVCenter, palette(), isEnabled(),
                          textoVisible(), foregroundRole());
}

}  // namespace app
