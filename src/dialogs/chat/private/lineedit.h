#pragma once

#include "chatedit.h"

// The editor that starts one line high and grows with its content.
class LineEdit : public ChatEdit {
    Q_OBJECT

public:
    explicit LineEdit(QWidget *parent);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void connectDocument() override;
    void resizeEvent(QResizeEvent *event) override;

private:
    int recordButtonRoom() const;

private slots:
    void recalculateSize();
    void updateScrollBar();
};
