#include "iconlabel.h"

#include "iconsetfactory.h"
#include "kivicon.h"

#include <QtGui/QFontInfo>

class IconLabel::Private : public QObject {
    Q_OBJECT

public:
    explicit Private(IconLabel *owner)
        : label(owner)
    {
    }
    ~Private() override { release(); }

    void release()
    {
        if (!icon)
            return;
        disconnect(icon, nullptr, this, nullptr);
        icon->stop();
        if (copy)
            delete icon;
        icon = nullptr;
    }

public slots:
    void iconUpdated()
    {
        const int pixelSize = QFontInfo(label->font()).pixelSize();
        const int edge = int(pixelSize * 0.93 + 0.5);
        label->setPixmap(icon ? icon->pixmap(QSize(edge, edge)) : QPixmap());
    }

public:
    IconLabel *label;
    KivIcon *icon = nullptr;
    bool copy = false;
};

IconLabel::IconLabel(QWidget *parent)
    : QLabel(parent)
    , d(new Private(this))
{
}

IconLabel::~IconLabel()
{
    delete d;
}

void IconLabel::setKivIcon(const KivIcon *icon, bool copy)
{
    d->release();
    d->copy = copy;
    if (icon) {
        d->icon = copy ? new KivIcon(*icon) : const_cast<KivIcon *>(icon);
        connect(d->icon, &KivIcon::pixmapChanged, d, &Private::iconUpdated);
        d->icon->activated(false);
    }
    d->iconUpdated();
}

void IconLabel::setKivIcon(const QString &name)
{
    setKivIcon(IconsetFactory::iconPtr(name), true);
}

QString IconLabel::kivIconName() const
{
    return d->icon ? d->icon->name() : QString();
}

#include "iconlabel.moc"
