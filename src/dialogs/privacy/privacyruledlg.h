#pragma once

#include "privacylistitem.h"

#include <QtWidgets/QDialog>

class QCheckBox;
class QComboBox;
class QPushButton;

// Writes or changes one privacy rule: what it matches, whether it allows or denies, and
// which kinds of stanza it covers.
class PrivacyRuleDlg : public QDialog {
    Q_OBJECT

public:
    PrivacyRuleDlg();

    void loadRule(const PrivacyListItem &item);
    PrivacyListItem editedRule() const;

    // A rule that matches by JID or group needs its value: without one the rule would
    // reach nobody, or, as a deny rule, be taken for something else.
    void accept() override;

public slots:
    void type_selected(const QString &text);

private:
    QComboBox *cb_type;
    QComboBox *cb_value;
    QComboBox *cb_action;
    QCheckBox *ck_messages;
    QCheckBox *ck_queries;
    QCheckBox *ck_presenceOut;
    QCheckBox *ck_presenceIn;
    QPushButton *pb_ok;
    QPushButton *pb_cancel;
};
