#pragma once

#include <QtWidgets/QLineEdit>

// A read-only field that shows a font by family and size, drawn in that font. It keeps
// the font's text exactly as it was given, so a text it cannot read is written back
// unchanged.
class FontLabel : public QLineEdit {
    Q_OBJECT

public:
    FontLabel(QWidget *parent = nullptr, const char *name = nullptr);

    void showFont(const QString &fontText);
    QString fontName() const { return fontText_; }

    // As tall as a plain line edit, so a large font does not make its row taller.
    QSize sizeHint() const override;

private:
    QString fontText_;
    int defaultHeight_;
};
