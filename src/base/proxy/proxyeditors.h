#pragma once

#include <QtCore/QStringList>

class ProxyChooser;
class ProxyDlg;
class ProxyForObject;
class ProxyManager;
class QComboBox;
class QWidget;

// The widgets that edit the proxy profiles and the per-object choices. A library above
// this one makes them; the program hands them to the manager, which keeps no widget of
// its own.
class ProxyEditors {
public:
    virtual ~ProxyEditors() = default;

    // A profile chooser over the manager's profiles, with the button that opens the editor.
    virtual ProxyChooser *createChooser(ProxyManager *manager, QWidget *parent) = 0;
    // Opens the profile editor on a profile, or raises the one already open.
    virtual void openDialog(ProxyManager *manager, const QString &id) = 0;
    virtual ProxyDlg *dialog() const = 0;

    // The combo box of the named objects, with the chooser that shows the profile of the
    // one picked. Both report to the object choices' slots; only the last pair made is
    // edited.
    virtual QComboBox *createObjectComboBox(
        ProxyForObject *objects, ProxyChooser *chooser, const QStringList &names, QWidget *parent)
        = 0;
    // Whether the last object combo box and its chooser are both still there.
    virtual bool editsObjects() const = 0;
    virtual QString objectAt(int index) const = 0;
    virtual QString currentObject() const = 0;
    // The profile id the chooser shows, and showing another one.
    virtual QString chosenItem() const = 0;
    virtual void showItem(const QString &id) = 0;
};
