// A one-line label for texts of any length (an error message of a thousand
// characters): it keeps its line and the layout around it, shows as much as
// fits with an ellipsis, and holds the whole text in text() and its tooltip.
#pragma once

#include <QLabel>

namespace app {

class EtiquetaRecortada : public QLabel {
    Q_OBJECT
public:
    explicit EtiquetaRecortada(const QString& texto, QWidget* padre = nullptr);

    // Sets the text and the tooltip that shows it whole.
    void fijarTexto(const QString& texto);
    // What is painted: the text cut to the label's width.
    QString textoVisible() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* evento) override;
};

}  // namespace app
