/*
 * Holds the data behind KivIcon: its name, texts and sound, and its picture as an image, an
 * animation or an SVG renderer.
 */
#pragma once

#include "anim.h"
#include "iconimage.h"
#include "kivicon.h"

#include <QtCore/QByteArray>
#include <QtCore/QObject>
#include <QtCore/QSharedPointer>
#include <QtGui/QIcon>

#include <memory>

class QSvgRenderer;

class KivIcon::Private : public QObject {
    Q_OBJECT

public:
    Private();
    /* Declared by hand, as neither QObject nor the unique_ptr members can be copied. */
    Private(const Private &other);
    ~Private() override;

    QString name;
    QRegularExpression regExp;
    QList<IconText> texts;
    QString sound;
    QString mime;
    IconImage image;
    std::unique_ptr<Anim> anim;
    QSharedPointer<QSvgRenderer> svgRenderer;
    /* Mutable, so const methods may fill it. */
    mutable std::unique_ptr<QIcon> cachedIcon;
    mutable QByteArray rawData;
    bool scalable = false;
    int activationCount = 0;

signals:
    void pixmapChanged();
    void iconModified();

public slots:
    void animUpdate();
};
