/*
 * setAlert() stops and deletes the old AlertIcon before it starts a new one, and the destructor
 * ends alerting through it.
 */
#include "alertable.h"

#include "alerticon.h"

#include <QtGui/QPixmap>

Alertable::Alertable(QObject *parent)
    : QObject(parent)
{
}

Alertable::~Alertable()
{
    setAlert(nullptr);
}

bool Alertable::alerting() const
{
    return alert != nullptr;
}

QIcon Alertable::alertFrame() const
{
    if (!alert)
        return QIcon();
    // Shows the current frame; icon() would give the source's own icon.
    return QIcon(alert->pixmap());
}

void Alertable::setAlert(const KivIcon *icon)
{
    if (alert) {
        alert->stop();
        delete alert;
        alert = nullptr;
    }
    if (icon) {
        alert = new AlertIcon(icon);
        alert->activated(false);
    }
}
