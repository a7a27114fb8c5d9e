#pragma once

#include <QtGui/QPixmap>
#include <QtWidgets/QDialog>

class QAction;
class QLabel;
class QToolBar;

// Shows a contact's photo, zoomed with the wheel or by resizing, and saves it.
class ShowPhotoDlg : public QDialog {
    Q_OBJECT

public:
    ShowPhotoDlg(QWidget *parent, const QPixmap &pixmap);

    QLabel *label() const { return photoLabel; }
    QToolBar *toolBar() const { return toolbar; }
    QAction *saveAction() const { return actSave; }
    QAction *restoreAction() const { return actRestore; }

    // Writes the picture in the format its suffix names; the chosen filter plays no part.
    bool saveTo(const QString &fileName) const;

public slots:
    void save();
    void restore();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    QLabel *photoLabel;
    QPixmap photo;
    QToolBar *toolbar;
    QAction *actSave;
    QAction *actRestore;
    bool firstResize = true;
};
