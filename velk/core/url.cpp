/*
 * Stores a link and its description in a heap record that each Url owns alone. Constructors
 * allocate it, copies duplicate it and the destructor frees it, so d is never null.
 */
#include "url.h"

namespace XMPP {

class Url::Private {
public:
    QString url;
    QString desc;
};

Url::Url(const QString &url, const QString &desc)
    : d(new Private)
{
    d->url = url;
    d->desc = desc;
}

Url::Url(const Url &other)
    : d(new Private(*other.d))
{
}

Url &Url::operator=(const Url &other)
{
    *d = *other.d;
    return *this;
}

Url::~Url()
{
    delete d;
}

QString Url::url() const
{
    return d->url;
}

QString Url::desc() const
{
    return d->desc;
}

void Url::setUrl(const QString &url)
{
    d->url = url;
}

void Url::setDesc(const QString &desc)
{
    d->desc = desc;
}

} // namespace XMPP
