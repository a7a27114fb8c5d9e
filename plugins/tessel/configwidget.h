#pragma once

#include "signallayer.h"

#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include <cstdint>

class AccountInfoAccessingHost;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QStandardItemModel;
class QTabWidget;
class QTableView;

namespace kivomemo {

class OMEMO;

// One tab of the settings page; it shows one account, which the page may change.
class ConfigWidgetTab : public QWidget {
    Q_OBJECT

public:
    ConfigWidgetTab(int account, OMEMO *engine, QWidget *parent);

    void setAccount(int account) { this->account = account; }
    int currentAccount() const { return account; }

public slots:
    virtual void updateData();

protected:
    int account;
    OMEMO *omemo;
};

// A tab whose table is refreshed from the engine, keeping the user's sort.
class ConfigWidgetTabWithTable : public ConfigWidgetTab {
    Q_OBJECT

public:
    ConfigWidgetTabWithTable(int account, OMEMO *engine, QWidget *parent);

    void setJid(const QString &jid);
    // The page's questions; the default is a modal box without a parent window.
    void setAsk(Signal::Ask ask) { m_ask = std::move(ask); }
    // A refresh for the engine's reports: one for all the reports of an event-loop turn,
    // and none while the tab is hidden, which refreshes when it is shown again.
    void scheduleUpdate();

public slots:
    void updateData() override;

protected:
    // What bringing the table in line with the engine did to it.
    struct Refresh {
        bool changed = false;
        // When the table changed only by rows appended at its end, the first of them.
        int firstAppended = -1;
    };
    virtual Refresh doUpdateData() = 0;
    void showEvent(QShowEvent *event) override;
    void markStale() { m_stale = true; }
    bool ask(const QString &title, const QString &text, const QString &acceptText, const QString &rejectText) const;
    QList<int> selectedRows() const;
    // The selected rows' texts of one column, one a line.
    QString selectedTexts(int column) const;

    QTableView *table;
    QStandardItemModel *tableModel;
    QString jid;

private:
    void runScheduledUpdate();

    Signal::Ask m_ask;
    // The columns' widths as sized to their contents, grown by appended rows alone.
    QList<int> m_contentWidths;
    bool m_stale = false;
    bool m_updateQueued = false;
};

class KnownFingerprints : public ConfigWidgetTabWithTable {
    Q_OBJECT

public:
    KnownFingerprints(int account, OMEMO *engine, QWidget *parent);

public slots:
    void removeKnownKey();
    void trustKnownKey();
    void revokeKnownKey();
    void contextMenuKnownKeys(QPoint pos);
    void copyKnownFingerprint();

protected:
    Refresh doUpdateData() override;
    void hideEvent(QHideEvent *event) override;

private:
    void changeTrust(bool trusted);
};

class ManageDevices : public ConfigWidgetTabWithTable {
    Q_OBJECT

public:
    ManageDevices(int account, OMEMO *engine, QWidget *parent);

    // Gives the own address that the device list is asked of after a reset.
    void setAccountInfo(AccountInfoAccessingHost *accountInfo);

signals:
    void updateKnownFingerprints();

public slots:
    void deleteCurrentDevice();
    void deleteDevice();
    void deviceListUpdated(int account);
    void contextMenuOwnDevices(QPoint pos);
    void copyOwnFingerprint();
    void updateData() override;

protected:
    Refresh doUpdateData() override;

private:
    QLabel *m_fingerprintLabel;
    QLabel *m_deviceIdLabel;
    uint32_t currentDeviceId = 0;
    QPushButton *m_deleteDeviceButton;
    AccountInfoAccessingHost *m_accountInfo = nullptr;
};

class OmemoConfiguration : public ConfigWidgetTab {
    Q_OBJECT

public:
    OmemoConfiguration(int account, OMEMO *engine, QWidget *parent);

    void applySettings();

private:
    QRadioButton *m_alwaysEnabled;
    QRadioButton *m_enabledByDefault;
    QRadioButton *m_disabledByDefault;
    QCheckBox *m_trustOwnDevices;
    QCheckBox *m_trustContactDevices;
    QCheckBox *m_keepGroupChatHistory;
};

// The plug-in's settings page: an account selector over the known keys, the own devices
// and the plug-in-wide encryption policy.
class ConfigWidget : public QWidget {
    Q_OBJECT

public:
    ConfigWidget(OMEMO *engine, AccountInfoAccessingHost *accountInfo);

    // Answers the page's own questions instead of a modal box (tests).
    void setAsk(const Signal::Ask &ask);

signals:
    void applySettings();

public slots:
    void currentAccountChanged(int index);

private:
    AccountInfoAccessingHost *m_accountInfo;
    QTabWidget *m_tabWidget;
};

} // namespace kivomemo
