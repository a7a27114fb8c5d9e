#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QObject>
#include <QtCore/QScopedPointer>
#include <QtCore/QString>
#include <QtGui/QIcon>

class KivIcon;
class KivOptions;
class OptionsDlgHost;
class QWidget;

// One entry of an options window: it describes itself and builds its widget only when
// first opened. Restoring and applying do nothing before the widget exists, so a page
// the user never opened writes nothing.
class OptionsTab : public QObject {
    Q_OBJECT

public:
    OptionsTab(QObject *parent, const QByteArray &id, const QByteArray &parentId, const QString &name,
        const QString &desc, const QString &tabIconName = QString(), const QString &iconName = QString());
    ~OptionsTab() override;

    virtual QByteArray id() const;
    virtual QByteArray parentId() const;
    virtual QString name() const;
    virtual QIcon tabIcon() const;
    virtual QString title() const;
    virtual QString desc() const;
    // The header icon: the registered icon itself, "kiv/logo_32" when the page names none.
    virtual const KivIcon *icon() const;
    // Builds the page's widget on the first call; null on every later one.
    virtual QWidget *widget() = 0;
    virtual bool stretchable() const;

    // The options the page shows and writes: those the window's program handed it, else
    // those of the page that holds it, else the process-wide tree of a page shown alone.
    KivOptions *options() const;
    void setOptions(KivOptions *options);

public slots:
    virtual void setData(OptionsDlgHost *controller, QWidget *parentDialog);
    virtual void applyOptions();
    virtual void restoreOptions();
    virtual void tabAdded(OptionsTab *tab);

protected:
    // What the window handed the page in setData(); null before then.
    OptionsDlgHost *host() const;
    QWidget *parentDialog() const;
    // Pages whose widget takes all the height it is given say so in their constructor.
    void setStretchable(bool stretchable);

signals:
    // A change the dialog's own tracking of standard controls cannot see.
    void dataChanged();
    // Brackets changes made by the program, which must not make the dialog dirty.
    void noDirty(bool noDirty);
    // Asks the dialog to track the controls under a widget built later.
    void connectDataChanged(QWidget *widget);

private:
    class Private;
    QScopedPointer<Private> d;
};
