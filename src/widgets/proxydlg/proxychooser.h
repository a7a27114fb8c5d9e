#pragma once

#include <QtWidgets/QWidget>

class ProxyManager;
class QComboBox;
class QPushButton;

// Picks one proxy profile by id ("None" is the empty id) and opens the profile editor.
class ProxyChooser : public QWidget {
    Q_OBJECT

public:
    ProxyChooser(ProxyManager *manager, QWidget *parent);

    QString currentItem() const;
    void setCurrentItem(const QString &id);
    QComboBox *comboBox() const { return combo; }
    QPushButton *editButton() const { return edit; }

signals:
    // The user picked an entry; never for a selection made by the program.
    void itemChanged();

public slots:
    void pm_settingsChanged();
    void pm_settingsChangedApply();
    void doOpen();

private:
    void buildComboBox();

    ProxyManager *manager;
    QComboBox *combo;
    QPushButton *edit;
};
