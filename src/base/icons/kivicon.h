#pragma once

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QRegularExpression>
#include <QtCore/QSize>
#include <QtCore/QString>

class Anim;
class IconImage;
class QIcon;
class QImage;
class QPixmap;

// One text that stands for an icon, such as the emoticon ":-)", with its language.
struct IconText {
    QString lang;
    QString text;
};

// A named picture, still, animated or scalable, with its texts and an optional sound.
class KivIcon : public QObject {
    Q_OBJECT

public:
    KivIcon();
    KivIcon(const KivIcon &other);
    KivIcon &operator=(const KivIcon &other);
    ~KivIcon() override;

    virtual bool isAnimated() const;
    virtual QPixmap pixmap(const QSize &size = QSize()) const;
    virtual QImage image(const QSize &size = QSize()) const;
    virtual QIcon icon() const;
    virtual const IconImage &iconImage() const;
    virtual const IconImage &frameIconImage() const;
    virtual int frameNumber() const;
    virtual const QString &name() const;
    virtual KivIcon *copy() const;

    void setName(const QString &name);
    const QList<IconText> &texts() const;
    void setTexts(const QList<IconText> &texts);
    const QRegularExpression &regExp() const;
    void setRegExp(const QRegularExpression &regExp);
    const QString &sound() const;
    void setSound(const QString &sound);
    const QString &mime() const;
    bool isScalable() const;
    QSize size(const QSize &desired = QSize()) const;

    void setImage(const IconImage &image);
    void setAnim(const Anim &anim);
    void removeAnim();
    void dropFirstAnimationFrame();
    bool loadFromData(const QString &mime, const QByteArray &data, bool isAnimation, bool isScalable);
    QString defaultText() const;
    const QByteArray &pngData() const;
    // Blocks the change signals of the icon's data, so the icon emits none while blocked.
    bool blockSignals(bool block);

    class Private;

signals:
    void pixmapChanged();
    void iconModified();

public slots:
    virtual void activated(bool playSound);
    void activated();
    virtual void stop();

private:
    void attach(Private *part);
    void moveToMainThread();

    Private *d;
};
