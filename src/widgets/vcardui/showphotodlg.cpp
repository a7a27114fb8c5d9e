/*
 * Shows a pixmap in a window whose size is the zoom: the wheel and the restore action only resize
 * the dialog, and resizeEvent redraws the picture to fit the label. The full picture stays in
 * photo, which is the source for each scaling, for restoring and for saving, so repeated zooming
 * does not add up losses.
 */
#include "showphotodlg.h"

#include "fileutil.h"
#include "iconsetfactory.h"
#include "kivicon.h"

#include <QtGui/QAction>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QLabel>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QVBoxLayout>

#include <cmath>
#include <limits>

ShowPhotoDlg::ShowPhotoDlg(QWidget *parent, const QPixmap &pixmap)
    : QDialog(parent)
    , photo(pixmap)
{
    // The dialog deletes itself when closed, so it has to be created with new, and a plain pointer
    // to it is invalid afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint
        | Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint);
    setWindowTitle(tr("Photo Preview: %1").arg(parent ? parent->windowTitle() : QString()));
    photoLabel = new QLabel(this);
    photoLabel->setAlignment(Qt::AlignCenter);
    // The pixmap must not count as a minimum size, or the window could not be made smaller than
    // the picture it shows.
    photoLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    photoLabel->setContentsMargins(0, 0, 0, 0);
    toolbar = new QToolBar(this);
    toolbar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(toolbar);
    layout->addWidget(photoLabel);
    actSave = new QAction(IconsetFactory::icon(QStringLiteral("kiv/save")).icon(), tr("&Save As..."), this);
    connect(actSave, &QAction::triggered, this, &ShowPhotoDlg::save);
    actRestore = new QAction(IconsetFactory::icon(QStringLiteral("kiv/reload")).icon(), tr("&Restore Size"), this);
    connect(actRestore, &QAction::triggered, this, &ShowPhotoDlg::restore);
    toolbar->addAction(actRestore);
    toolbar->addAction(actSave);
    restore();
}

void ShowPhotoDlg::restore()
{
    resize(photo.width(), photo.height() + toolbar->height());
}

void ShowPhotoDlg::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    // restore() in the constructor ran before the layout had given the toolbar its height, so the
    // first resize repeats it with the real one.
    if (firstResize) {
        restore();
        photoLabel->resize(photo.size());
        firstResize = false;
    }
    photoLabel->setPixmap(photo.scaled(photoLabel->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

void ShowPhotoDlg::wheelEvent(QWheelEvent *event)
{
    const auto eighth = [](int value) {
        const double scaled = std::round(value / 8.0);
        return int(qBound(double(std::numeric_limits<int>::min()), scaled, double(std::numeric_limits<int>::max())));
    };
    const QPoint delta = event->angleDelta();
    const int step = eighth(delta.x()) != 0 ? eighth(delta.x()) : eighth(delta.y());
    const QSize shown = photoLabel->pixmap().size();
    // A wheel notch is usually 120, which gives a step of 15: a picture shown at 300 by 200 is
    // fitted into 315 by 215 and becomes 315 by 210.
    const QSize zoomed = shown.scaled(shown.width() + step, shown.height() + step, Qt::KeepAspectRatio);
    const QPointF at = event->position();
    // Resizes only when the pointer would still lie inside the window, so shrinking stops before
    // the window slips away from under it.
    if (at.x() < zoomed.width() && at.y() < toolbar->height() + zoomed.height())
        resize(zoomed.width(), toolbar->height() + zoomed.height());
}

void ShowPhotoDlg::save()
{
    const QString fileName = FileUtil::getSaveFileName(this, tr("Save As"), tr("photo.png"),
        tr("PNG File (*.png);;JPEG File (*.jpeg);;BMP File (*.bmp);;PPM File (*.ppm);;All Files (*)"));
    if (!fileName.isEmpty())
        saveTo(fileName);
}

bool ShowPhotoDlg::saveTo(const QString &fileName) const
{
    return photo.save(fileName);
}
