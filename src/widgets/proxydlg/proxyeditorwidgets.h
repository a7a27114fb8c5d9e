#pragma once

#include "proxyeditors.h"

#include <QtCore/QPointer>

class QComboBox;

// The proxy editors of the program: the chooser, the "Proxy Profiles" window and the
// combo box of named objects in the options.
class ProxyEditorWidgets : public ProxyEditors {
public:
    // Gives the manager these editors unless it has some already; the one call the
    // program's assembler, and anything that builds its dialogs without it, makes.
    static void install(ProxyManager *manager);

    ProxyChooser *createChooser(ProxyManager *manager, QWidget *parent) override;
    void openDialog(ProxyManager *manager, const QString &id) override;
    ProxyDlg *dialog() const override;

    QComboBox *createObjectComboBox(
        ProxyForObject *objects, ProxyChooser *chooser, const QStringList &names, QWidget *parent) override;
    bool editsObjects() const override;
    QString objectAt(int index) const override;
    QString currentObject() const override;
    QString chosenItem() const override;
    void showItem(const QString &id) override;

private:
    QPointer<ProxyDlg> dlg;
    QPointer<QComboBox> objectCombo;
    QPointer<ProxyChooser> objectChooser;
};
